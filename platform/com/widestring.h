// The COM wide string: UTF-16 text. Every host interface passes text as a
// WideString; an absent string and an empty one are the same.
#pragma once

#include <string>

using WideString = std::u16string;
