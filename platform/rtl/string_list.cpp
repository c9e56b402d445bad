#include "platform/rtl/string_list.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

// Holds an update bracket open for a scope.
class UpdateScope {
 public:
  explicit UpdateScope(TStrings& list) : list_(list) { list_.BeginUpdate(); }
  ~UpdateScope() { list_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TStrings& list_;
};

constexpr char kNameValueSeparator = '=';

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

void TStrings::CheckIndex(int index, int limit) {
  if (index < 0 || index >= limit)
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStrings::SetStrings(int index, const String& s) {
  TObject* obj = Objects(index);
  UpdateScope update(*this);
  Delete(index);
  InsertObject(index, s, obj);
}

int TStrings::AddObject(const String& s, TObject* obj) {
  const int index = Count();
  InsertObject(index, s, obj);
  return index;
}

void TStrings::AddStrings(const TStrings& Strings) {
  UpdateScope update(*this);
  const int count = Strings.Count();
  for (int i = 0; i < count; ++i) AddObject(Strings.Strings(i), Strings.Objects(i));
}

int TStrings::IndexOf(const String& s) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Strings(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (Objects(i) == obj) return i;
  return -1;
}

String TStrings::Names(int index) const {
  const String s = Strings(index);
  const auto p = s.find(kNameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::ValueFromIndex(int index) const {
  const String s = Strings(index);
  const auto p = s.find(kNameValueSeparator);
  return p == String::npos ? String() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const String& value) {
  if (value.empty())
    Delete(index);
  else
    SetStrings(index, Names(index) + kNameValueSeparator + value);
}

int TStrings::IndexOfName(const String& name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    const String s = Strings(i);
    const auto p = s.find(kNameValueSeparator);
    if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

String TStrings::Values(const String& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? String() : ValueFromIndex(i);
}

void TStrings::SetValues(const String& name, const String& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + kNameValueSeparator + value);
  } else {
    SetStrings(i, name + kNameValueSeparator + value);
  }
}

String TStrings::Text() const {
  String text;
  for (int i = 0, n = Count(); i < n; ++i) text += Strings(i) + lineBreak_;
  return text;
}

void TStrings::SetText(const String& text) {
  UpdateScope update(*this);
  Clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == String::npos) {
      Add(text.substr(start));
      break;
    }
    Add(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

String TStrings::DelimitedText() const {
  String result;
  for (int i = 0, n = Count(); i < n; ++i) {
    const String s = Strings(i);
    const bool quote = s.empty() || std::any_of(s.begin(), s.end(), [&](char c) {
                         return c == delimiter_ || c == quoteChar_ || (!strictDelimiter_ && IsBlank(c));
                       });
    if (i > 0) result += delimiter_;
    if (!quote) {
      result += s;
      continue;
    }
    result += quoteChar_;
    for (char c : s) {
      if (c == quoteChar_) result += quoteChar_;
      result += c;
    }
    result += quoteChar_;
  }
  return result;
}

void TStrings::SetDelimitedText(const String& text) {
  UpdateScope update(*this);
  Clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto separatingBlank = [&] { return !strictDelimiter_ && IsBlank(text[i]); };
  auto skipBlanks = [&] {
    while (i < n && separatingBlank()) ++i;
  };
  skipBlanks();
  while (i < n) {
    String item;
    if (text[i] == quoteChar_) {
      for (++i; i < n; ++i) {
        if (text[i] == quoteChar_) {
          if (i + 1 < n && text[i + 1] == quoteChar_) {
            ++i;
          } else {
            ++i;
            break;
          }
        }
        item += text[i];
      }
    }
    for (; i < n && text[i] != delimiter_ && !separatingBlank(); ++i) item += text[i];
    Add(item);
    skipBlanks();
    if (i < n && text[i] == delimiter_) {
      ++i;
      skipBlanks();
      // A delimiter at the very end closes an empty last line.
      if (i == n) Add(String());
    }
  }
}

String TStrings::CommaText() const {
  TStringList copy;
  copy.AddStrings(*this);
  return copy.DelimitedText();
}

void TStrings::SetCommaText(const String& text) {
  TStringList parsed;
  parsed.SetDelimitedText(text);
  UpdateScope update(*this);
  Clear();
  AddStrings(parsed);
}

void TStrings::BeginUpdate() {
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TStrings*>(Source);
  if (!source) {
    TPersistent::Assign(Source);
    return;
  }
  if (source == this) return;
  UpdateScope update(*this);
  Clear();
  AddStrings(*source);
}

// Locale collation orders the lines; lines it finds equal are ordered by
// case-folded comparison so that 0 means equal ignoring case, and nothing less.
int TStrings::CompareStrings(const String& a, const String& b) const {
  const int c = ::CompareStrings(a, b, true);
  return c != 0 ? c : CompareText(a, b);
}

int TStringList::CompareStrings(const String& a, const String& b) const {
  if (!caseSensitive_) return TStrings::CompareStrings(a, b);
  const int c = ::CompareStrings(a, b, false);
  return c != 0 ? c : a.compare(b);
}

String TStringList::Strings(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::SetStrings(int index, const String& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, Count());
  Changing();
  items_[static_cast<std::size_t>(index)].text = s;
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* obj) {
  CheckIndex(index, Count());
  Changing();
  items_[static_cast<std::size_t>(index)].object = obj;
  Changed();
}

int TStringList::AddObject(const String& s, TObject* obj) {
  int index = Count();
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::InsertObject(int index, const String& s, TObject* obj) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, Count() + 1);
  InsertItem(index, s, obj);
}

void TStringList::InsertItem(int index, const String& s, TObject* obj) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, obj});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::IndexOf(const String& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index = 0;
  return Find(s, index) ? index : -1;
}

bool TStringList::Find(const String& s, int& index) const {
  const auto it = std::lower_bound(items_.begin(), items_.end(), s,
                                   [&](const Item& item, const String& key) { return CompareStrings(item.text, key) < 0; });
  index = static_cast<int>(it - items_.begin());
  return it != items_.end() && CompareStrings(it->text, s) == 0;
}

void TStringList::Sort() {
  Changing();
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  if (sorted_) Sort();
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}
