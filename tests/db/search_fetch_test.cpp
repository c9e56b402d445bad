// Searching a client data set that reads its provider in packets: Locate,
// Lookup and the key searches first fetch the records still on the server
// when the data set fetches on demand; one that does not fetch on demand, or
// reads no packets (PacketRecords 0), searches what it holds.
#include <gtest/gtest.h>

#include <functional>

#include "db/indexed_items.h"

namespace {

using Search = std::function<bool(TClientDataSet&)>;

OleVariant Id(int id) { return OleVariant(std::int32_t(id)); }

struct SearchCase {
  const char* name;
  Search search;
};

const SearchCase kSearches[] = {
    {"Locate", [](TClientDataSet& ds) { return ds.Locate("ID", Id(9), {}); }},
    {"Lookup",
     [](TClientDataSet& ds) {
       const OleVariant name = ds.Lookup("ID", Id(9), "NAME");
       return !name.IsNull() && name.AsString() == "item9";
     }},
    {"FindKey", [](TClientDataSet& ds) { return ds.FindKey({Id(9)}); }},
    {"GotoKey",
     [](TClientDataSet& ds) {
       ds.SetKey();
       ds.FieldByName("ID")->SetAsInteger(9);
       return ds.GotoKey();
     }},
    {"FindNearest",
     [](TClientDataSet& ds) {
       ds.FindNearest({Id(9)});
       return ds.FieldByName("ID")->AsInteger() == 9;
     }},
};

}  // namespace

TEST(SearchFetch, EverySearchOfAPacketReadingTableSeesTheRecordsStillOnTheServer) {
  IndexedItems t(10);
  for (const SearchCase& c : kSearches) {
    ObjectPtr<TClientDataSet> ds = t.Client(3);
    ds->SetIndexName("ID");
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 3) << c.name;
    EXPECT_TRUE(c.search(*ds)) << c.name;
    EXPECT_EQ(ds->RecordCount(), 10) << c.name;
    EXPECT_TRUE(ds->ProviderEOF()) << c.name;
    EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})) << c.name;
  }
}

TEST(SearchFetch, ATableThatDoesNotFetchOnDemandOrReadsNoPacketsSearchesWhatItHolds) {
  IndexedItems t(10);
  struct Setting {
    int packetRecords;
    bool fetchOnDemand;
    int held;
  };
  const Setting settings[] = {{3, false, 3}, {0, true, 0}};
  for (const Setting& s : settings)
    for (const SearchCase& c : kSearches) {
      ObjectPtr<TClientDataSet> ds = t.Client(s.packetRecords);
      ds->SetFetchOnDemand(s.fetchOnDemand);
      ds->SetIndexName("ID");
      ds->Open();
      const std::size_t reads = t.rows->reads.size();
      EXPECT_FALSE(c.search(*ds)) << c.name << " " << s.packetRecords;
      EXPECT_EQ(ds->RecordCount(), s.held) << c.name << " " << s.packetRecords;
      EXPECT_EQ(t.rows->reads.size(), reads) << c.name << " " << s.packetRecords;
    }
}
