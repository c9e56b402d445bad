// Posting places a record after the last one of an order without a search
// when its key is past the last key, and searches otherwise. Whatever the
// key of each new record (before, equal to or past the last, null), every
// order ends as sorting the records would put them (equal keys in the order
// of posting), the cursor stands on the record posted, and a unique index
// refuses exactly the keys it holds already.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "db/db_fixture.h"

namespace {

struct Record {
  std::optional<int> id;
  std::optional<std::string> name;
};

// Keys before, equal to and past the last, nulls among them, and names that
// differ only in case.
const std::vector<Record> kPosts = {
    {10, "b"},          {20, "C"},  {20, "c"},   {30, "D"},  {5, "a"},      {std::nullopt, "e"},
    {30, "d"},          {40, "E"},  {std::nullopt, std::nullopt}, {25, "B"}, {50, std::nullopt},
    {40, "f"},          {1, "G"},   {60, "g"},   {60, "G"},  {std::nullopt, "h"},
};

// Nulls first; names compared without regard to case when asked.
int CompareOptional(const std::optional<int>& a, const std::optional<int>& b) {
  if (!a || !b) return a.has_value() - b.has_value();
  return *a < *b ? -1 : *a > *b;
}

int CompareName(const std::optional<std::string>& a, const std::optional<std::string>& b, bool caseInsensitive) {
  if (!a || !b) return a.has_value() - b.has_value();
  std::string x = *a, y = *b;
  if (caseInsensitive) {
    for (char& ch : x) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : y) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  }
  return x < y ? -1 : x > y;
}

struct OrderCase {
  const char* what;
  const char* fields;  // "ID", "NAME", "ID;NAME" or "NAME;ID"
  TIndexOptions options;
  bool asFieldList;  // the order of IndexFieldNames rather than an index
};

const OrderCase kCases[] = {
    {"number", "ID", {}, false},
    {"number, unique", "ID", TIndexOptions{ixUnique}, false},
    {"number descending", "ID", TIndexOptions{ixDescending}, false},
    {"number descending, unique", "ID", TIndexOptions{ixDescending, ixUnique}, false},
    {"text ignoring case", "NAME", TIndexOptions{ixCaseInsensitive}, false},
    {"text ignoring case, unique", "NAME", TIndexOptions{ixCaseInsensitive, ixUnique}, false},
    {"text then number", "NAME;ID", {}, false},
    {"number then text ignoring case, unique", "ID;NAME", TIndexOptions{ixCaseInsensitive, ixUnique}, false},
    {"number, a field list", "ID", {}, true},
    {"number then text, a field list", "ID;NAME", {}, true},
};

int CompareKeys(const OrderCase& c, const Record& a, const Record& b) {
  const bool caseIns = c.options.Contains(ixCaseInsensitive);
  const int byId = CompareOptional(a.id, b.id), byName = CompareName(a.name, b.name, caseIns);
  const std::string fields = c.fields;
  int r = fields == "ID" ? byId : fields == "NAME" ? byName : fields == "ID;NAME" ? (byId ? byId : byName)
                                                                                : (byName ? byName : byId);
  return c.options.Contains(ixDescending) ? -r : r;
}

std::string Text(const Record& r) {
  return (r.id ? std::to_string(*r.id) : "null") + "/" + (r.name ? *r.name : "null");
}

std::string Current(TDataSet& ds) {
  TField* id = ds.FieldByName("ID");
  TField* name = ds.FieldByName("NAME");
  return (id->IsNull() ? "null" : id->AsString()) + "/" + (name->IsNull() ? "null" : name->AsString());
}

std::vector<std::string> Records(TDataSet& ds) {
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(Current(ds));
  return out;
}

}  // namespace

TEST(AppendOrder, EveryOrderSortsItsRecordsWhereverEachNewKeyFalls) {
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
    ds->FieldDefs().Add("ID", ftInteger);
    ds->FieldDefs().Add("NAME", ftString, 10);
    ds->CreateDataSet();
    if (c.asFieldList) {
      ds->SetIndexFieldNames(c.fields);
    } else {
      ds->AddIndex("X", c.fields, c.options);
      ds->SetIndexName("X");
    }
    const bool unique = c.options.Contains(ixUnique);
    std::vector<Record> held;
    for (const Record& r : kPosts) {
      SCOPED_TRACE(Text(r));
      ds->Append();
      if (r.id) ds->FieldByName("ID")->SetAsInteger(*r.id);
      if (r.name) ds->FieldByName("NAME")->SetAsString(*r.name);
      const bool duplicate = std::any_of(held.begin(), held.end(), [&](const Record& h) {
        return CompareKeys(c, h, r) == 0;
      });
      if (unique && duplicate) {
        try {
          ds->Post();
          ADD_FAILURE() << "a duplicate key was posted";
        } catch (const EDBClient& e) {
          EXPECT_EQ(e.ErrorCode(), kKeyViolationCode);
        }
        ds->Cancel();
        continue;
      }
      ds->Post();
      held.push_back(r);
      EXPECT_EQ(Current(*ds), Text(r)) << "the cursor is on the posted record";
    }
    std::vector<Record> sorted = held;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Record& a, const Record& b) { return CompareKeys(c, a, b) < 0; });
    std::vector<std::string> expected;
    for (const Record& r : sorted) expected.push_back(Text(r));
    EXPECT_EQ(Records(*ds), expected);
    // The order of insertion is the order of posting.
    ds->SetIndexName("");
    std::vector<std::string> posted;
    for (const Record& r : held) posted.push_back(Text(r));
    EXPECT_EQ(Records(*ds), posted);
  }
}

TEST(AppendOrder, AnInsertBeforeTheCurrentRecordAndAnAppendAfterItKeepTheOrderOfInsertion) {
  ObjectPtr<TClientDataSet> ds = MakeTable({{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
  ds->AddIndex("ID", "ID", TIndexOptions{ixUnique});
  ds->SetIndexFieldNames("ID");
  ASSERT_TRUE(ds->FindKey({OleVariant(2)}));
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(9);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 9);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(0);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 0);
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"0", "1", "2", "3", "9"}));
  ds->SetIndexName("");
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "9", "2", "3", "0"}));
}
