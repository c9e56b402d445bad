// Feeds arbitrary bytes to the version-block reader: once as block text, and
// once as an ELF image in which the block's section is looked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/rtl/version_info.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckParsed(const VersionInfo& info) {
  for (const VersionTranslation& t : info.Translations) {
    Check(t.Id.size() == 8);
    for (const auto& [key, value] : t.Strings) {
      Check(!key.empty());
      Check(info.Find(t.Id, key) != nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  VersionInfo info;
  if (ParseVersionBlock(std::string_view(reinterpret_cast<const char*>(data), size), info)) CheckParsed(info);

  std::span<const std::uint8_t> section;
  if (FindElfSection(bytes, kVersionSectionName, section))
    Check(section.data() >= data && section.data() + section.size() <= data + size);
  VersionInfo fromImage;
  if (ReadVersionInfo(bytes, fromImage)) CheckParsed(fromImage);
  return 0;
}
