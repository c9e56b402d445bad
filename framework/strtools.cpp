#include "framework/strtools.h"

#include "platform/rtl/files.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

String NormalizeFolder(std::string_view Path, bool WithDelimiter) {
  if (Path.empty()) return {};
  const bool ends = Path.back() == PathDelim;
  if (WithDelimiter) return ends ? String(Path) : String(Path) + PathDelim;
  return ends ? String(Path.substr(0, Path.size() - 1)) : String(Path);
}

bool TextInList(std::string_view Text, const std::vector<String>& Items) {
  for (const String& item : Items)
    if (item == Text) return true;
  return false;
}

bool TextInListCI(std::string_view Text, const std::vector<String>& Items) {
  for (const String& item : Items)
    if (SameText(item, Text)) return true;
  return false;
}

String JoinNonEmpty(std::string_view Separator, const std::vector<String>& Items) {
  String result;
  for (const String& item : Items) {
    if (item.empty()) continue;
    if (!result.empty()) result += Separator;
    result += item;
  }
  return result;
}

void SplitText(std::string_view Text, char Separator, TStrings& List) {
  List.BeginUpdate();
  ScopeGuard endUpdate([&] { List.EndUpdate(); });
  List.Clear();
  while (!Text.empty()) {
    const std::size_t pos = Text.find(Separator);
    List.Add(Trim(Text.substr(0, pos)));
    if (pos == std::string_view::npos) break;
    Text.remove_prefix(pos + 1);
  }
}
