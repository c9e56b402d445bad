// Version texts as the host's update service reads them: a dotted text of up
// to four decimal parts packed into four 16-bit fields, and the marker of a
// test installation. None of these functions raises.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/text_types.h"

// Four 16-bit parts, the first in the most significant place. Missing parts
// are 0, parts beyond the fourth are ignored, a part that is not a decimal
// integer counts as 0, and a part above 65535 keeps its low 16 bits.
std::uint64_t ParseVersion(std::string_view Text);

// The third and fourth parts by the pattern "%.2d.%.2d".
String FormatShortVersion(std::uint64_t Value);

// "_TEST" when a file named ".test" stands in the host program's folder
// (following a symbolic link), else empty text. Asked anew at every call.
String TestSuffix();
