// GUID texts come from form resources, host configuration and component
// properties. Every text the parser accepts must format back to itself (up
// to the letter case of its digits) and parse again to the same identifier;
// the raising parser must agree with the non-raising one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  GUID parsed;
  const bool accepted = GUID::TryParse(text, parsed);
  try {
    if (StringToGUID(text) != parsed || !accepted) std::abort();
  } catch (const EConvertError&) {
    if (accepted) std::abort();
  }
  if (!accepted) return 0;

  const std::string formatted = GUIDToString(parsed);
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (formatted != upper) std::abort();
  GUID again;
  if (!GUID::TryParse(formatted, again) || again != parsed) std::abort();
  return 0;
}
