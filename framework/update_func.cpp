#include "framework/update_func.h"

#include <charconv>
#include <cstdio>

#include "platform/rtl/files.h"
#include "platform/rtl/modules.h"

namespace {

// A decimal integer with an optional sign, as the whole text; 0 otherwise.
std::int32_t DecimalOrZero(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

}  // namespace

std::uint64_t ParseVersion(std::string_view Text) {
  std::uint64_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value <<= 16;
    if (Text.empty()) continue;
    std::string_view part = Text;
    const std::size_t dot = Text.find('.');
    if (dot == std::string_view::npos) {
      Text = {};
    } else {
      part = Text.substr(0, dot);
      Text.remove_prefix(dot + 1);
    }
    value |= static_cast<std::uint16_t>(DecimalOrZero(part));
  }
  return value;
}

String FormatShortVersion(std::uint64_t Value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2d.%.2d", static_cast<int>((Value >> 16) & 0xFFFF),
                static_cast<int>(Value & 0xFFFF));
  return buf;
}

String TestSuffix() {
  const String marker = IncludeTrailingPathDelimiter(ExtractFileDir(HostProgramPath())) + ".test";
  return FileExists(marker) ? "_TEST" : "";
}
