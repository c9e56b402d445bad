// Small text helpers shared by the framework: folder normalisation, list
// membership, joining and splitting.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/rtl/text_types.h"

class TStrings;

// Empty text stays empty; otherwise adds one trailing path delimiter when
// `WithDelimiter` (unless there is one) or removes one when not.
String NormalizeFolder(std::string_view Path, bool WithDelimiter);

// Exact match with any element.
bool TextInList(std::string_view Text, const std::vector<String>& Items);
// Match ignoring letter case under the user's locale.
bool TextInListCI(std::string_view Text, const std::vector<String>& Items);

// The non-empty elements, with `Separator` between neighbours only.
String JoinNonEmpty(std::string_view Separator, const std::vector<String>& Items);

// Clears `List` and fills it with the pieces of `Text` cut at `Separator`,
// each trimmed of blanks and control characters, inside one update bracket.
// Two separators in a row give an empty piece; one at the very end gives no
// trailing piece; empty text gives an empty list.
void SplitText(std::string_view Text, char Separator, TStrings& List);
