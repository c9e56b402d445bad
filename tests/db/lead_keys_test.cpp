// The lead keys that an order over a numeric or text first key field keeps
// (each block's last key and sampled keys within blocks) stay true to the
// rows through inserts, appends, splits, erases, key changes and rebuilds:
// every search through them finds the place that reading the rows alone
// finds, texts compared with and without regard to case, whole and partial.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "db/db_fixture.h"
#include "platform/db/record_index.h"
#include "platform/rtl/utf8.h"

using namespace dbcore;

namespace {

struct Case {
  const char* what;
  SlotKind kind;
  bool descending;
  bool secondField;  // a text field after the first, ignoring case
  bool ignoreCase = false;
  bool cyrillic = false;  // texts in Cyrillic (and a malformed byte) instead of Latin letters
};

const Case kCases[] = {
    {"integer", SlotKind::Int32, false, false},
    {"integer descending", SlotKind::Int32, true, false},
    {"64-bit", SlotKind::Int64, false, false},
    {"float, with -0 beside 0", SlotKind::Float64, false, false},
    {"float descending", SlotKind::Float64, true, false},
    {"small unsigned", SlotKind::UInt8, false, false},
    {"date then text", SlotKind::Date, false, true},
    {"text", SlotKind::Text, false, false},
    {"text ignoring case", SlotKind::Text, false, false, true},
    {"text ignoring case, descending, then text", SlotKind::Text, true, true, true},
    {"Cyrillic text", SlotKind::Text, false, false, false, true},
    {"Cyrillic text ignoring case", SlotKind::Text, false, false, true, true},
    {"Cyrillic text ignoring case, descending", SlotKind::Text, true, false, true, true},
};

// The text that stands for a value: letters in three cases that differ in
// bytes but fold alike (the Kelvin sign folds to a one-byte k), then the
// value's digits, so that many texts share their first eight bytes; some
// texts are short, and some are the digits alone.
std::string TextFor(std::int64_t value, bool cyrillic) {
  static const char* const kLatin[] = {"Kode-", "kODE-", "\u212Aode-"};
  static const char* const kCyrillic[] = {"Ёлка-", "ёЛКА-", "\xD0ЁЛКА-"};
  const std::string digits = std::to_string(value);
  if (value % 7 == 0) return digits;
  const char* const* const cases = cyrillic ? kCyrillic : kLatin;
  const std::string letters(cases[(value % 3 + 3) % 3]);
  return value % 5 == 0 ? letters.substr(0, 2) + digits : letters + digits;
}

// A table of (number, text) rows whose index is checked against its rows.
class Table {
 public:
  explicit Table(const Case& c) : c_(c), store_(Layout()) {
    std::vector<KeyField> keys{KeyField{0, c.descending, c.ignoreCase}};
    if (c.secondField) keys.push_back(KeyField{1, false, true});
    index_ = RecordIndex(KeySpec(&store_, keys));
  }

  std::uint32_t Add(std::int64_t value) {
    const std::uint32_t r = store_.NewRow();
    Set(store_.Row(r), value);
    RowAccess::SetBytes(store_.Row(r), 1, store_.Layout()[1], store_.Heap(), value % 2 ? "Ab" : "aB");
    rows_.push_back(r);
    return r;
  }
  // Writes a value (or null, for values that are multiples of 17) into a row image.
  void Set(std::uint8_t* row, std::int64_t value) {
    const Slot& s = store_.Layout()[0];
    if (s.kind == SlotKind::Text) {
      if (value % 17 == 0) RowAccess::SetNull(row, 0, s, store_.Heap());
      else RowAccess::SetBytes(row, 0, s, store_.Heap(), TextFor(value, c_.cyrillic));
      return;
    }
    RowAccess::SetNullBit(row, 0, value % 17 == 0);
    switch (s.kind) {
      case SlotKind::Int64: RowAccess::StoreRaw(row, s, (value - 500) * 40'000'000'000'000LL); break;
      case SlotKind::Float64: RowAccess::StoreRaw(row, s, value % 5 == 0 ? -0.0 : double(value - 500) / 8); break;
      case SlotKind::UInt8: RowAccess::StoreRaw(row, s, std::uint8_t(value % 256)); break;
      default: RowAccess::StoreRaw(row, s, std::int32_t(value - 500)); break;
    }
  }

  RecordIndex& Index() { return index_; }
  std::vector<std::uint32_t>& Rows() { return rows_; }
  RecordStore& Store() { return store_; }

  // Every row is found where it is, and every probe's place (before and
  // after equal keys, on the first field and on both, whole and partial) is
  // where the rows put it; a text probe is also cut to its first characters,
  // for partial searches.
  void Check(const std::vector<std::int64_t>& probes) {
    const RowOrder& o = index_.Order();
    ASSERT_EQ(o.Size(), rows_.size());
    for (RowOrder::Pos p = o.Begin(); !o.AtEnd(p); o.Next(p)) ASSERT_EQ(index_.FindRow(o.RowAt(p)), p);
    RowBuffer probe(store_);
    const Slot& lead = store_.Layout()[0];
    for (std::int64_t v : probes) {
      probe.Clear();
      Set(probe.Data(), v);
      RowAccess::SetBytes(probe.Data(), 1, store_.Layout()[1], store_.Heap(), "ab");
      ASSERT_NO_FATAL_FAILURE(CheckProbe(probe.Data(), v));
      if (lead.kind != SlotKind::Text || RowAccess::IsNull(probe.Data(), 0)) continue;
      const std::string text = TextFor(v, c_.cyrillic);
      for (std::size_t chars : {1, 3, 5, 7, 9}) {
        RowAccess::SetBytes(probe.Data(), 0, lead, store_.Heap(), text.substr(0, Utf8PrefixBytes(text, chars)));
        ASSERT_NO_FATAL_FAILURE(CheckProbe(probe.Data(), v)) << chars << " characters";
      }
    }
  }

 private:
  void CheckProbe(const std::uint8_t* probe, std::int64_t v) {
    const RowOrder& o = index_.Order();
    for (std::size_t count = 1; count <= index_.Key().FieldCount(); ++count)
      for (bool after : {false, true})
        for (bool partial : {false, true}) {
          const RowOrder::Pos byRows = o.LowerBound([&](std::uint32_t r) {
            const int c = index_.Key().Compare(store_.Row(r), probe, count, partial);
            return after ? c <= 0 : c < 0;
          });
          ASSERT_EQ(index_.Seek(probe, count, after, partial), byRows)
              << v << " " << count << " " << after << " " << partial;
        }
  }

  RecordLayout Layout() const {
    RecordLayout layout;
    // Texts longer than ten bytes live out of the row.
    layout.Add(c_.kind, c_.kind == SlotKind::Text ? 10 : 0);
    layout.Add(SlotKind::Text, 8);
    return layout;
  }
  Case c_;
  RecordStore store_;
  RecordIndex index_;
  std::vector<std::uint32_t> rows_;
};

std::vector<std::int64_t> Probes(std::mt19937& rng) {
  std::vector<std::int64_t> probes{-1000, 0, 1, 17, 499, 500, 501, 5000};
  for (int i = 0; i < 60; ++i) probes.push_back(std::int64_t(rng() % 1200));
  return probes;
}

}  // namespace

TEST(LeadKeys, SearchesFindWhatTheRowsGiveThroughEveryChange) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    Table t(c);
    RecordIndex& ix = t.Index();
    // Appends in key order fill blocks from their ends; the keys repeat.
    for (std::int64_t v = 0; v < 3000; ++v) ix.InsertRow(t.Add((c.descending ? 3000 - v : v) / 2));
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
    // Inserts anywhere split blocks.
    for (int i = 0; i < 4000; ++i) ix.InsertRow(t.Add(std::int64_t(rng() % 1000)));
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
    // Erases by row and by position (as a delete at the cursor does), among
    // them the last rows of blocks and whole blocks.
    for (int i = 0; i < 2500; ++i) {
      const std::size_t at = rng() % t.Rows().size();
      const std::uint32_t r = t.Rows()[at];
      if (i % 2) ix.EraseRow(r);
      else ix.Order().Erase(ix.FindRow(r));
      t.Rows().erase(t.Rows().begin() + std::ptrdiff_t(at));
    }
    for (int i = 0; i < 300; ++i) {
      const RowOrder::Pos last = ix.Order().Last();
      std::erase(t.Rows(), ix.Order().RowAt(last));
      ix.Order().Erase(last);
    }
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
    // A changed key leaves the order first and comes back in its new place.
    for (int i = 0; i < 1000; ++i) {
      const std::uint32_t r = t.Rows()[rng() % t.Rows().size()];
      ix.EraseRow(r);
      t.Set(t.Store().Row(r), std::int64_t(rng() % 1000));
      ix.InsertRow(r);
    }
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
    // A rebuild from rows out of order, and changes after it.
    std::shuffle(t.Rows().begin(), t.Rows().end(), rng);
    ix.Build(t.Rows());
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
    for (int i = 0; i < 1000; ++i) ix.InsertRow(t.Add(std::int64_t(rng() % 1000)));
    for (int i = 0; i < 200; ++i) {
      ix.EraseRow(t.Rows()[std::size_t(i) * 7]);
      t.Rows().erase(t.Rows().begin() + i * 7);
    }
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
    ix.Order().Clear();
    t.Rows().clear();
    ASSERT_NO_FATAL_FAILURE(t.Check(Probes(rng)));
  }
}

namespace {

// Whether FindKey on the current index finds exactly the records of `ids`,
// each where its ID is, among the IDs up to `top`.
void ExpectFindsExactly(TClientDataSet& ds, const std::set<int>& ids, int top) {
  for (int id = -1; id <= top; ++id) {
    const bool found = ds.FindKey({OleVariant(id)});
    ASSERT_EQ(found, ids.count(id) == 1) << id;
    if (found) {
      ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), id);
    }
  }
}

void SetId(TClientDataSet& ds, int id) { ds.FieldByName("ID")->SetAsInteger(id); }

}  // namespace

TEST(LeadKeys, FindKeyFindsEveryRecordThroughTheTablesChanges) {
  struct IndexCase {
    const char* what;
    const char* fields;
    TIndexOptions options;
  };
  const IndexCase cases[] = {{"ascending", "ID", {}},
                             {"descending", "ID", TIndexOptions{ixDescending}},
                             {"then a text ignoring case", "ID;NAME", TIndexOptions{ixCaseInsensitive}}};
  constexpr int kRecords = 2500, kTop = 2 * kRecords + 2;
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> rows;
    std::set<int> ids;
    for (int i = 0; i < kRecords; ++i) {
      rows.push_back(Row{2 * i, "n", 1.0});
      ids.insert(2 * i);
    }
    ObjectPtr<TClientDataSet> ds = MakeTable(rows);
    ds->MergeChangeLog();
    const std::set<int> original = ids;
    ds->AddIndex("X", c.fields, c.options);
    ds->SetIndexName("X");
    ASSERT_NO_FATAL_FAILURE(ExpectFindsExactly(*ds, ids, kTop));
    std::mt19937 rng(3);

    // Inserted records between the others split blocks.
    for (int i = 0; i < 1500; ++i) {
      const int id = 2 * int(rng() % kRecords) + 1;
      if (ids.count(id)) continue;
      ds->Insert();
      SetId(*ds, id);
      ds->Post();
      ids.insert(id);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectFindsExactly(*ds, ids, kTop));

    // Deleted ones, the highest and lowest among them.
    for (int i = 0; i < 600; ++i) {
      const int id = i % 3 ? int(rng() % kTop) : i % 2 ? *ids.rbegin() : *ids.begin();
      if (!ds->FindKey({OleVariant(id)})) continue;
      ds->Delete();
      ids.erase(id);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectFindsExactly(*ds, ids, kTop));

    // Keys changed in place move their records; a cancelled change leaves
    // them where they were.
    for (int i = 0; i < 400; ++i) {
      const int id = int(rng() % kTop), to = int(rng() % kTop);
      if (!ids.count(id) || ids.count(to)) continue;
      ASSERT_TRUE(ds->FindKey({OleVariant(id)}));
      ds->Edit();
      SetId(*ds, to);
      if (i % 4 == 0) {
        ds->Cancel();
        continue;
      }
      ds->Post();
      ids.erase(id);
      ids.insert(to);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectFindsExactly(*ds, ids, kTop));

    // Reverting one record's change puts its old key back.
    ds->First();
    while (ds->UpdateStatus() != usUnmodified) ds->Next();
    ds->Edit();
    SetId(*ds, -1);
    ds->Post();
    ASSERT_TRUE(ds->FindKey({OleVariant(-1)}));
    ds->RevertRecord();
    ASSERT_NO_FATAL_FAILURE(ExpectFindsExactly(*ds, ids, kTop));

    // Cancelling every change brings back the records as they were.
    ds->CancelUpdates();
    ASSERT_NO_FATAL_FAILURE(ExpectFindsExactly(*ds, original, kTop));
  }
}
