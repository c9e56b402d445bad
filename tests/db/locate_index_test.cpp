// Locate and Lookup through an index whose leading fields are the located
// ones: whatever the index (ascending or descending, letter case or not, more
// fields than located) and whatever the current order, range and filter,
// they find what reading the current order finds, under every combination
// of Locate's options; and a cursor placed by Locate goes on in the current
// order.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "db/db_fixture.h"
#include "platform/db/record_index.h"
#include "platform/rtl/text.h"

namespace {

struct Item {
  int id;
  const char* code;  // nullptr for null
  const char* name;
};

// Codes that differ in letter case, share prefixes, and are not all Latin;
// then many more that none of the searches below but "z" matches.
const Item kItems[] = {{1, "ab", "n07"},  {2, "AB", "n03"}, {3, "abc", "n05"}, {4, "Abd", "n01"},
                       {5, "b", "n09"},   {6, "ба", "n02"}, {7, "БА", "n08"},  {8, nullptr, "n04"},
                       {9, "ab", "n06"},  {10, "a", "n10"}, {11, "Ab", "n00"}, {12, "бар", "n11"}};
constexpr int kFillers = 400;

ObjectPtr<TClientDataSet> MakeItems(const TIndexDef* extra) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("CODE", ftString, 10);
  ds->FieldDefs().Add("NAME", ftWideString, 10);
  ds->IndexDefs().Add("BYNAME", "NAME", TIndexOptions{});
  if (extra) ds->IndexDefs().AddIndexDef() = *extra;
  ds->CreateDataSet();
  auto append = [&](int id, const char* code, const String& name) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(id);
    if (code) ds->FieldByName("CODE")->SetAsString(code);
    ds->FieldByName("NAME")->SetAsString(name);
    ds->Post();
  };
  for (const Item& item : kItems) append(item.id, item.code, item.name);
  for (int i = 0; i < kFillers; ++i) {
    char code[8], name[8];
    std::snprintf(code, sizeof code, "z%03d", i);
    std::snprintf(name, sizeof name, "m%03d", i);
    append(100 + i, code, name);
  }
  ds->MergeChangeLog();
  return ds;
}

TIndexDef Index(const char* fields, TIndexOptions options) {
  TIndexDef d;
  d.Name = "EXTRA";
  d.Fields = fields;
  d.Options = options;
  return d;
}

struct Query {
  const char* fields;
  std::vector<OleVariant> values;
};

OleVariant Text(const char* s) { return OleVariant(String(s)); }

const Query kQueries[] = {
    {"CODE", {Text("ab")}},          {"CODE", {Text("AB")}},          {"CODE", {Text("Ab")}},
    {"CODE", {Text("a")}},           {"CODE", {Text("b")}},           {"CODE", {Text("ба")}},
    {"CODE", {Text("БА")}},          {"CODE", {Text("z")}},           {"CODE", {Text("z1")}},
    {"CODE", {Text("q")}},           {"CODE", {OleVariant::Null()}},  {"CODE;NAME", {Text("ab"), Text("n06")}},
    {"CODE;NAME", {Text("AB"), Text("n07")}}, {"CODE;NAME", {Text("a"), Text("n0")}},
    {"NAME;CODE", {Text("n0"), Text("A")}},   {"CODE;NAME", {Text("БА"), Text("n02")}},
};

const TLocateOptions kOptions[] = {{}, {loCaseInsensitive}, {loPartialKey}, {loCaseInsensitive, loPartialKey}};

bool FieldMatches(TField* f, const OleVariant& value, TLocateOptions options) {
  if (value.IsNull()) return f->IsNull();
  if (f->IsNull()) return false;
  const String s = f->AsString(), k = value.AsString();
  const bool ignoreCase = options.Contains(loCaseInsensitive);
  if (options.Contains(loPartialKey)) return dbcore::StartsWith(s, k, ignoreCase);
  return ignoreCase ? SameText(s, k) : s == k;
}

// The first match of the view in its current order, and the record after it
// (0 for none).
std::pair<int, int> ReadTheView(TClientDataSet& ds, const Query& q, TLocateOptions options) {
  std::vector<TField*> fields;
  ds.GetFieldList(fields, q.fields);
  for (ds.First(); !ds.Eof(); ds.Next()) {
    bool all = true;
    for (std::size_t i = 0; i < fields.size(); ++i) all = all && FieldMatches(fields[i], q.values[i], options);
    if (!all) continue;
    const int found = ds.FieldByName("ID")->AsInteger();
    ds.Next();
    return {found, ds.Eof() ? 0 : ds.FieldByName("ID")->AsInteger()};
  }
  return {0, 0};
}

OleVariant Values(const Query& q) { return q.values.size() == 1 ? q.values[0] : VarArrayOf(q.values); }

// Locate's and Lookup's answers beside what reading the view finds.
void ExpectSameAsReading(TClientDataSet& ds, const std::string& setting) {
  for (const Query& q : kQueries)
    for (TLocateOptions options : kOptions) {
      const std::string where = setting + " " + q.fields + " options " +
                                std::to_string(options.Contains(loCaseInsensitive)) +
                                std::to_string(options.Contains(loPartialKey)) + " value " +
                                (q.values[0].IsNull() ? String("null") : q.values[0].AsString());
      const auto [expected, next] = ReadTheView(ds, q, options);
      ds.First();
      if (options.Empty()) {
        const OleVariant id = ds.Lookup(q.fields, Values(q), "ID");
        EXPECT_EQ(id.IsNull() ? 0 : id.AsInteger(), expected) << "Lookup " << where;
      }
      const bool found = ds.Locate(q.fields, Values(q), options);
      EXPECT_EQ(found ? ds.FieldByName("ID")->AsInteger() : 0, expected) << where;
      if (!found || !expected) continue;
      ds.Next();
      EXPECT_EQ(ds.Eof() ? 0 : ds.FieldByName("ID")->AsInteger(), next) << "next after " << where;
    }
}

}  // namespace

TEST(LocateIndex, FindsWhatReadingTheCurrentOrderFinds) {
  const TIndexDef extras[] = {
      Index("CODE", {ixCaseInsensitive}), Index("CODE", {}),
      Index("CODE", {ixCaseInsensitive, ixDescending}), Index("CODE", {ixDescending}),
      Index("CODE;NAME", {ixCaseInsensitive}), Index("NAME;CODE", {}), Index("CODE;ID", {ixUnique}),
  };
  std::vector<const TIndexDef*> settings{nullptr};
  for (const TIndexDef& d : extras) settings.push_back(&d);
  for (const TIndexDef* extra : settings) {
    ObjectPtr<TClientDataSet> ds = MakeItems(extra);
    const std::string index = extra ? extra->Fields + (extra->Options.Contains(ixDescending) ? " desc" : "") +
                                          (extra->Options.Contains(ixCaseInsensitive) ? " ci" : "")
                                    : "no index";
    ExpectSameAsReading(*ds, index + ", order of insertion");
    ds->SetIndexName("BYNAME");
    ExpectSameAsReading(*ds, index + ", by name");
    ds->SetRange({OleVariant(String("n02"))}, {OleVariant(String("n08"))});
    ExpectSameAsReading(*ds, index + ", by name n02..n08");
    ds->CancelRange();
    ds->SetFilter("ID <> 1 and ID <> 11");
    ds->SetFiltered(true);
    ExpectSameAsReading(*ds, index + ", by name, filtered");
    ds->SetFiltered(false);
    if (!extra) continue;
    ds->SetIndexName("EXTRA");
    ExpectSameAsReading(*ds, index + ", by itself");
  }
}

TEST(LocateIndex, FindsTheFirstOfTheCurrentOrderAmongSeveralMatches) {
  const TIndexDef byCode = Index("CODE", {ixCaseInsensitive});
  ObjectPtr<TClientDataSet> ds = MakeItems(&byCode);
  ASSERT_TRUE(ds->Locate("CODE", OleVariant(String("AB")), {loCaseInsensitive}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  ds->SetIndexName("BYNAME");
  ASSERT_TRUE(ds->Locate("CODE", OleVariant(String("ab")), {loCaseInsensitive, loPartialKey}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 11);
  ASSERT_TRUE(ds->Locate("CODE", OleVariant(String("ab")), {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 9);
  EXPECT_EQ(ds->RecNo(), kFillers + 7);
}
