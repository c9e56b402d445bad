// A scan of a browsing data set that nothing else listens to steps through
// the blocks of its order by itself; one that a data source listens to
// takes every step through the data set. Both must visit the same records,
// whatever happens in the middle of the scan.
#include <functional>
#include <string>
#include <vector>

#include "tests/db/db_fixture.h"

namespace {

constexpr int kRecords = 3000;  // three blocks of the order and a bit
constexpr int kActAt = 10 * 1020;  // a few steps before the first block ends

// IDs 10, 20, ..., names that sort the other way round.
ObjectPtr<TClientDataSet> ScanTable() {
  std::vector<Row> rows;
  std::vector<std::string> names;
  names.reserve(kRecords);
  for (int i = 1; i <= kRecords; ++i) names.push_back("n" + std::to_string(100000 - i));
  for (int i = 1; i <= kRecords; ++i) rows.push_back({10 * i, names[std::size_t(i - 1)].c_str(), double(i)});
  auto ds = MakeTable(rows);
  ds->MergeChangeLog();
  ds->SetIndexFieldNames("ID");
  return ds;
}

int Id(TDataSet& ds) { return ds.FieldByName("ID")->AsInteger(); }

// The IDs a scan visits, when `act` runs on reaching kActAt; the record the
// act leaves the cursor on is noted as its negated ID. With `filtered` the
// scan runs Filtered, with nothing yet to filter by.
std::vector<int> Scan(TClientDataSet& ds, const std::function<void(TClientDataSet&)>& act, bool filtered = false) {
  ds.SetFiltered(filtered);
  std::vector<int> ids;
  bool done = false;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    ids.push_back(Id(ds));
    if (done || ids.back() != kActAt) continue;
    done = true;
    act(ds);
    if (!ds.Eof()) ids.push_back(-Id(ds));
  }
  return ids;
}

struct Link : TDataLink {
  int scrolls = 0;
  void DataSetScrolled() override { ++scrolls; }
};

// A packet of records with the odd multiples of five between the table's IDs.
OleVariant InBetweenRecords() {
  std::vector<Row> rows;
  for (int i = 1; i <= kRecords; ++i) rows.push_back({10 * i - 5, "between", 0});
  auto packet = MakeTable(rows);
  packet->MergeChangeLog();
  return packet->Data();
}

struct Case {
  const char* what;
  std::function<void(TClientDataSet&)> act;
  bool filtered = false;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"nothing", [](TClientDataSet&) {}},
      {"an edit of the current record",
       [](TClientDataSet& ds) {
         ds.Edit();
         ds.FieldByName("AMOUNT")->SetAsFloat(-1);
         ds.Post();
       }},
      {"an edit that moves the record in the order",
       [](TClientDataSet& ds) {
         ds.Edit();
         ds.FieldByName("ID")->SetAsInteger(10 * 2500 + 5);
         ds.Post();
       }},
      {"a delete of the current record", [](TClientDataSet& ds) { ds.Delete(); }},
      {"an insert before the current record",
       [](TClientDataSet& ds) {
         ds.Insert();
         ds.FieldByName("ID")->SetAsInteger(kActAt + 5);
         ds.Post();
       }},
      {"records of a packet in between", [](TClientDataSet& ds) { ds.AppendData(InBetweenRecords(), true); }},
      {"a filter set",
       [](TClientDataSet& ds) {
         ds.SetFilter("ID > 25000");
         ds.SetFiltered(true);
       }},
      // Filtered with nothing to filter by yet: the event comes in the middle.
      {"a filter event assigned",
       [](TClientDataSet& ds) {
         ds.OnFilterRecord = [](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 20 == 0; };
       },
       true},
      {"a range set", [](TClientDataSet& ds) { ds.SetRange({OleVariant(10 * 1500)}, {OleVariant(10 * 1600)}); }},
      {"another order", [](TClientDataSet& ds) { ds.SetIndexFieldNames("NAME"); }},
      {"controls disabled", [](TClientDataSet& ds) { ds.DisableControls(); }},
      {"a record deleted further on",
       [](TClientDataSet& ds) {
         const TBookmark here = ds.GetBookmark();
         ASSERT_TRUE(ds.Locate("ID", OleVariant(kActAt + 20), {}));
         ds.Delete();
         ds.GotoBookmark(here);
       }},
  };
  return cases;
}

std::vector<int> Expected(int from, int to, int step) {
  std::vector<int> ids;
  for (int id = from; id <= to; id += step) ids.push_back(id);
  return ids;
}

}  // namespace

TEST(ScanSteps, AQuietScanVisitsWhatAListenedScanVisits) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    auto quiet = ScanTable();
    auto heard = ScanTable();
    ObjectPtr<TDataSource> source(NewObject<TDataSource>(nullptr));
    Link link;
    link.SetDataSource(source.get());
    source->SetDataSet(heard.get());
    const std::vector<int> visited = Scan(*quiet, c.act, c.filtered);
    EXPECT_EQ(visited, Scan(*heard, c.act, c.filtered));
    EXPECT_GE(link.scrolls, kActAt / 10 - 1);  // the data source heard the steps up to the act
  }
}

TEST(ScanSteps, AQuietScanSeesEveryChangeMadeInTheMiddle) {
  std::vector<int> whole = Expected(10, kActAt, 10);
  whole.push_back(-kActAt);
  for (int id : Expected(kActAt + 10, 10 * kRecords, 10)) whole.push_back(id);
  EXPECT_EQ(Scan(*ScanTable(), Cases()[0].act), whole) << "nothing";

  std::vector<int> deleted = Expected(10, kActAt, 10);
  deleted.push_back(-(kActAt + 10));
  for (int id : Expected(kActAt + 20, 10 * kRecords, 10)) deleted.push_back(id);
  EXPECT_EQ(Scan(*ScanTable(), Cases()[3].act), deleted) << "a delete";

  // The packet's records fall between those still ahead, in the block the
  // scan stands in.
  std::vector<int> between = Expected(10, kActAt, 10);
  between.push_back(-kActAt);
  for (int id : Expected(kActAt + 5, 10 * kRecords, 5)) between.push_back(id);
  EXPECT_EQ(Scan(*ScanTable(), Cases()[5].act), between) << "a packet";

  std::vector<int> filtered = Expected(10, kActAt, 10);
  filtered.push_back(-25010);
  for (int id : Expected(25020, 10 * kRecords, 10)) filtered.push_back(id);
  EXPECT_EQ(Scan(*ScanTable(), Cases()[6].act), filtered) << "a filter";

  std::vector<int> evens = Expected(10, kActAt, 10);
  evens.push_back(-kActAt);
  for (int id : Expected(kActAt + 20, 10 * kRecords, 20)) evens.push_back(id);
  EXPECT_EQ(Scan(*ScanTable(), Cases()[7].act, true), evens) << "a filter event";

  std::vector<int> further = Expected(10, kActAt, 10);
  further.push_back(-kActAt);
  for (int id : Expected(kActAt + 10, 10 * kRecords, 10))
    if (id != kActAt + 20) further.push_back(id);
  EXPECT_EQ(Scan(*ScanTable(), Cases()[11].act), further) << "a delete further on";
}

// Whoever starts to listen in the middle of a scan, a data source or the
// scroll events, hears every step after.
TEST(ScanSteps, ListenersAttachedInTheMiddleHearEveryStepAfter) {
  // Every Next from the acting record on, the last one (which finds the end) too.
  const int steps = kRecords - kActAt / 10 + 1;
  {
    auto ds = ScanTable();
    ObjectPtr<TDataSource> source(NewObject<TDataSource>(nullptr));
    Link link;
    link.SetDataSource(source.get());
    EXPECT_EQ(Scan(*ds, [&](TClientDataSet& d) { source->SetDataSet(&d); }).size(), std::size_t(kRecords + 1));
    EXPECT_EQ(link.scrolls, steps);
  }
  auto ds = ScanTable();
  int before = 0, after = 0;
  EXPECT_EQ(Scan(*ds, [&](TClientDataSet& d) { d.BeforeScroll = [&](TDataSet*) { ++before; }; }).size(),
            std::size_t(kRecords + 1));
  EXPECT_EQ(before, steps);
  ds->BeforeScroll = nullptr;
  EXPECT_EQ(Scan(*ds, [&](TClientDataSet& d) { d.AfterScroll = [&](TDataSet*) { ++after; }; }).size(),
            std::size_t(kRecords + 1));
  EXPECT_EQ(after, steps);
}

// The record a scan stands on is the data set's own: its number, bookmark
// and values follow each step the scan took by itself.
TEST(ScanSteps, TheCursorFollowsTheStepsTakenAlone) {
  auto ds = ScanTable();
  ds->First();
  for (int i = 1; i < kActAt / 10; ++i) ds->Next();
  EXPECT_EQ(Id(*ds), kActAt);
  EXPECT_EQ(ds->RecNo(), kActAt / 10);
  const TBookmark b = ds->GetBookmark();
  ds->First();
  ds->GotoBookmark(b);
  EXPECT_EQ(Id(*ds), kActAt);
  ds->Edit();
  ds->FieldByName("AMOUNT")->SetAsFloat(-2);
  ds->Post();
  ASSERT_TRUE(ds->Locate("ID", OleVariant(kActAt), {}));
  EXPECT_EQ(ds->FieldByName("AMOUNT")->AsFloat(), -2);
  ds->Prior();
  EXPECT_EQ(Id(*ds), kActAt - 10);
}

// A run of steps holds while its order's count stands: every change of the
// order's rows moves it, taking over another order's rows too; reading does not.
TEST(ScanSteps, AnOrderCountsEveryChangeOfItsRows) {
  using dbcore::RowOrder;
  RowOrder order;
  std::uint64_t seen = order.Changes().Value();
  auto moved = [&] {
    const bool m = order.Changes().Value() != seen;
    seen = order.Changes().Value();
    return m;
  };
  order.Append(1);
  EXPECT_TRUE(moved());
  order.Insert(order.Begin(), 2);
  EXPECT_TRUE(moved());
  order.Erase(order.Begin());
  EXPECT_TRUE(moved());
  order.Assign({3, 4, 5});
  EXPECT_TRUE(moved());
  RowOrder::Pos p = order.Begin();
  order.Next(p);
  EXPECT_EQ(order.RowAt(p), 4u);
  EXPECT_EQ(order.RowsAfter(p).size(), 1u);
  EXPECT_EQ(order.OrdinalOf(order.Find(5)), 2u);
  EXPECT_FALSE(moved());
  // An order with a history as long: its count is the same number.
  RowOrder twin;
  twin.Append(1);
  twin.Insert(twin.Begin(), 2);
  twin.Erase(twin.Begin());
  twin.Assign({6});
  ASSERT_EQ(twin.Changes().Value(), seen);
  order = twin;
  EXPECT_TRUE(moved());
  order = RowOrder();
  EXPECT_TRUE(moved());
  order.Clear();
  EXPECT_TRUE(moved());
}
