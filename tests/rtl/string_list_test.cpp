// TStringList: names and values, sorting and searching, text and line breaks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace {

std::vector<String> Lines(const TStrings& list) {
  std::vector<String> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

void Fill(TStrings& list, const std::vector<String>& lines) {
  list.Clear();
  for (const String& s : lines) list.Add(s);
}

}  // namespace

TEST(StringList, NamesAndValuesOfEachLine) {
  TStringList list;
  Fill(list, {"a=1", "b=", "c", "=x", "A=2", "d=e=f"});
  const struct {
    int index;
    const char* name;
    const char* value;
  } cases[] = {{0, "a", "1"}, {1, "b", ""}, {2, "", ""}, {3, "", "x"}, {4, "A", "2"}, {5, "d", "e=f"}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.Names(c.index), c.name) << c.index;
    EXPECT_EQ(list.ValueFromIndex(c.index), c.value) << c.index;
  }
}

TEST(StringList, ValuesFindTheFirstLineOfTheName) {
  TStringList list;
  Fill(list, {"a=1", "b=", "c", "=x", "A=2", "d=e=f"});
  const struct {
    const char* name;
    int index;
    const char* value;
  } cases[] = {{"a", 0, "1"}, {"A", 0, "1"}, {"b", 1, ""}, {"c", -1, ""}, {"", 3, "x"}, {"D", 5, "e=f"}, {"z", -1, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name;
    EXPECT_EQ(list.Values(c.name), c.value) << c.name;
  }
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.Values("A"), "2");
  EXPECT_EQ(list.IndexOfName("D"), -1);
}

TEST(StringList, SettingValuesReplacesAppendsOrDeletes) {
  TStringList list;
  TObject marker;
  Fill(list, {"a=1", "b=2"});
  list.SetObjects(0, &marker);
  list.SetValues("A", "9");
  list.SetValues("c", "3");
  list.SetValues("b", "");
  list.SetValues("missing", "");
  EXPECT_EQ(Lines(list), (std::vector<String>{"A=9", "c=3"}));
  EXPECT_EQ(list.Objects(0), &marker);  // the line kept its place and its object
  list.SetValueFromIndex(1, "4");
  list.SetValueFromIndex(0, "");
  EXPECT_EQ(Lines(list), (std::vector<String>{"c=4"}));
}

TEST(StringList, LocaleCaseInsensitiveUnlessCaseSensitive) {
  TStringList list;
  Fill(list, {"привет", "Ёлка"});
  EXPECT_EQ(list.IndexOf("ПРИВЕТ"), 0);
  EXPECT_EQ(list.IndexOf("ёЛКА"), 1);
  EXPECT_EQ(list.IndexOf("елка"), -1);  // Ё is not Е, whatever the letter case
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("ПРИВЕТ"), -1);
  EXPECT_EQ(list.IndexOf("привет"), 0);
  EXPECT_EQ(list.IndexOf("ёлка"), -1);
}

TEST(StringList, TextSplitsAtEveryKindOfLineBreak) {
  const struct {
    const char* text;
    std::vector<String> lines;
  } cases[] = {{"", {}},
               {"a", {"a"}},
               {"a\n", {"a"}},
               {"a\nb", {"a", "b"}},
               {"a\r\nb\rc\n", {"a", "b", "c"}},
               {"\n", {""}},
               {"a\n\nb", {"a", "", "b"}},
               {"a\n\r\nb", {"a", "", "b"}}};
  TStringList list;
  for (const auto& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << c.text;
  }
  Fill(list, {"x", "", "y"});
  EXPECT_EQ(list.Text(), "x\n\ny\n");
  list.SetLineBreak("\r\n");
  EXPECT_EQ(list.Text(), "x\r\n\r\ny\r\n");
}

TEST(StringList, DelimitedTextReadsQuotesBlanksAndEmptyPieces) {
  const struct {
    const char* text;
    bool strict;
    std::vector<String> lines;
  } cases[] = {{"", false, {}},
               {"   ", false, {}},
               {"a,b", false, {"a", "b"}},
               {"a b", false, {"a", "b"}},
               {"a b", true, {"a b"}},
               {" a , b ", false, {"a", "b"}},
               {" a , b ", true, {" a ", " b "}},
               {"a,,b", false, {"a", "", "b"}},
               {",a", false, {"", "a"}},
               {"a,", false, {"a", ""}},
               {"a,", true, {"a", ""}},
               {"\"a b\",c", false, {"a b", "c"}},
               {"\"a,b\"", true, {"a,b"}},
               {"\"say \"\"hi\"\"\"", false, {"say \"hi\""}},
               {"\"\"", false, {""}},
               {"\"open", false, {"open"}},
               {"\"ab\"cd,e", false, {"abcd", "e"}}};
  TStringList list;
  for (const auto& c : cases) {
    list.SetStrictDelimiter(c.strict);
    list.SetDelimitedText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << c.text << (c.strict ? " strict" : "");
  }
}

TEST(StringList, DelimitedTextQuotesWhatWouldNotReadBack) {
  const struct {
    std::vector<String> lines;
    bool strict;
    const char* text;
  } cases[] = {{{}, false, ""},
               {{"a", "b"}, false, "a;b"},
               {{"a b"}, false, "'a b'"},
               {{"a b"}, true, "a b"},
               {{""}, false, "''"},
               {{"a;b", "it's"}, true, "'a;b';'it''s'"},
               {{"x", "", "y"}, false, "x;'';y"}};
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  for (const auto& c : cases) {
    list.SetStrictDelimiter(c.strict);
    Fill(list, c.lines);
    EXPECT_EQ(list.DelimitedText(), c.text);
    list.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(Lines(list), c.lines) << c.text;
  }
}

TEST(StringList, CommaTextIgnoresTheDelimiterSettings) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetStrictDelimiter(true);
  list.SetCommaText("a b,\"c,d\"");
  EXPECT_EQ(Lines(list), (std::vector<String>{"a", "b", "c,d"}));
  EXPECT_EQ(list.CommaText(), "a,b,\"c,d\"");
  EXPECT_EQ(list.DelimitedText(), "a;b;c,d");
}

TEST(StringList, SortedListsKeepOrderAndControlDuplicates) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"b", "C", "a"}) list.Add(s);
  EXPECT_EQ(Lines(list), (std::vector<String>{"a", "b", "C"}));
  EXPECT_EQ(list.Add("B"), 1);  // dupIgnore gives the line it already has
  EXPECT_EQ(list.Count(), 3);
  int index = -1;
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(list.IndexOf("c"), 2);
  list.SetDuplicates(dupError);
  try {
    list.Add("A");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  list.SetDuplicates(dupAccept);
  list.Add("A");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_THROW(list.Insert(0, "z"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "z"), EStringListError);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("c"), -1);
  EXPECT_EQ(list.IndexOf("C"), 3);
}

TEST(StringList, SortingAnUnsortedListFollowsTheLocale) {
  TStringList list;
  Fill(list, {"яблоко", "Ёж", "арбуз", "ель"});
  list.SetSorted(true);
  // Byte order would put Ё first of all Cyrillic letters; collation puts it with Е.
  EXPECT_EQ(Lines(list), (std::vector<String>{"арбуз", "Ёж", "ель", "яблоко"}));
}

TEST(StringList, BadIndexesRaiseTheListIndexError) {
  TStringList list;
  Fill(list, {"a", "b"});
  const std::function<void()> calls[] = {
      [&] { list.Strings(2); }, [&] { list.Objects(-1); }, [&] { list.Delete(2); },
      [&] { list.Insert(3, "x"); }, [&] { list.SetStrings(-1, "x"); }, [&] { list.Names(7); }};
  for (const auto& call : calls) EXPECT_THROW(call(), EStringListError);
  try {
    list.Delete(5);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  list.Insert(2, "c");  // one past the end is where Insert appends
  EXPECT_EQ(list.Strings(2), "c");
}

TEST(StringList, UpdateBracketsNotifyOnceAtTheOutermostEnd) {
  TStringList list;
  std::vector<String> events;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    events.push_back("changing");
  };
  list.OnChange = [&](TObject*) { events.push_back("change:" + std::to_string(list.Count())); };
  list.Add("a");
  EXPECT_EQ(events, (std::vector<String>{"changing", "change:1"}));
  events.clear();
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.SetText("x\ny\nz");
  list.EndUpdate();
  EXPECT_EQ(events, (std::vector<String>{"changing"}));
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(events, (std::vector<String>{"changing", "change:2"}));
  events.clear();
  list.SetCommaText("p,q,r");  // one bracket of its own
  EXPECT_EQ(events, (std::vector<String>{"changing", "change:3"}));
}

TEST(StringList, AssignCopiesLinesAndObjects) {
  TStringList source, target;
  TObject first, second;
  source.AddObject("x=1", &first);
  source.AddObject("y=2", &second);
  Fill(target, {"old"});
  int changes = 0;
  target.OnChange = [&](TObject*) { ++changes; };
  target.Assign(&source);
  EXPECT_EQ(Lines(target), Lines(source));
  EXPECT_EQ(target.Objects(0), &first);
  EXPECT_EQ(target.Objects(1), &second);
  EXPECT_EQ(changes, 1);
  target.AddStrings(target);
  EXPECT_EQ(Lines(target), (std::vector<String>{"x=1", "y=2", "x=1", "y=2"}));
  EXPECT_EQ(target.IndexOfObject(&second), 1);
  TPersistent other;
  EXPECT_THROW(target.Assign(&other), EConvertError);
}
