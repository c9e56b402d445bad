// Fuzzes the reader of the host's settings file: every text is read or
// refused with an Exception, and what is read survives a round trip through
// the file format unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/db/host_config.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HostConfig config;
  try {
    config.Assign(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ini");
  } catch (const Exception&) {
    return 0;
  }
  const String text = config.ToText();
  HostConfig reread;
  reread.Assign(text, "written.ini");
  if (reread.ToText() != text || reread.Sections() != config.Sections()) __builtin_trap();
  for (const WideString& section : config.Sections())
    if (reread.Values(section) != config.Values(section)) __builtin_trap();
  return 0;
}
