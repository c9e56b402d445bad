// Fuzzes the version text parser: every text parses, and the short format of
// the result is always two numbers of at least two digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/update_func.h"
#include "moduleinfo/qav_ModuleInfoImpl.h"
#include "platform/rtl/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint64_t value = ParseVersion(text);
  const String shortText = FormatShortVersion(value);
  const std::size_t dot = shortText.find('.');
  if (dot < 2 || shortText.size() - dot - 1 < 2 || shortText.size() > 11) __builtin_trap();
  if (ParseVersion(shortText) >> 32 != ((value & 0xFFFFFFFFull))) __builtin_trap();
  ShortVersionText(Utf8ToWide(text));
  return 0;
}
