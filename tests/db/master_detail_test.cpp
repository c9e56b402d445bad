// Master/detail: a detail shows the records of its master's current record
// through its current index, and with PacketRecords 0 fetches them from its
// provider, the master's values being the parameters.
#include <gtest/gtest.h>

#include "provider_fixture.h"

namespace {

// Lines (ID key, ORDER_ID, N) of orders: order 1 has lines N 3, 1, 2 (in that
// order of insertion), order 2 has one line, order 3 none.
std::shared_ptr<RecordingSource> MakeLines() {
  auto source = std::make_shared<RecordingSource>(
      std::vector<TFieldDef>{TFieldDef("ID", ftInteger, 0, true), TFieldDef("ORDER_ID", ftInteger, 0, false),
                             TFieldDef("N", ftInteger, 0, false)},
      "ID");
  const int lines[][3] = {{10, 1, 3}, {11, 1, 1}, {12, 2, 1}, {13, 1, 2}};
  for (const auto& l : lines)
    source->AddRow({OleVariant(std::int32_t(l[0])), OleVariant(std::int32_t(l[1])), OleVariant(std::int32_t(l[2]))});
  return source;
}

// Orders 1..3 held by the client itself.
ObjectPtr<TClientDataSet> MakeOrders() {
  ObjectPtr<TClientDataSet> orders = MakeObject<TClientDataSet>(nullptr);
  orders->FieldDefs().Add("ID", ftInteger);
  orders->CreateDataSet();
  for (int id = 1; id <= 3; ++id) {
    orders->Append();
    orders->FieldByName("ID")->SetAsInteger(id);
    orders->Post();
  }
  orders->First();
  return orders;
}

struct OrderLines {
  ObjectPtr<TClientDataSet> orders = MakeOrders();
  ObjectPtr<TDataSource> source = MakeObject<TDataSource>(nullptr);
  std::shared_ptr<RecordingSource> lines = MakeLines();
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> appServer{server};
  ObjectPtr<TClientDataSet> detail = MakeObject<TClientDataSet>(nullptr);

  explicit OrderLines(int packetRecords) {
    server->AddProvider("lines", lines);
    source->SetDataSet(orders.get());
    detail->SetAppServer(appServer);
    detail->SetProviderName("lines");
    detail->SetPacketRecords(packetRecords);
    detail->SetIndexFieldNames("ORDER_ID;N");
    detail->SetMasterSource(source.get());
    detail->SetMasterFields("ID");
  }
  void GoToOrder(int id) { ASSERT_TRUE(orders->Locate("ID", OleVariant(std::int32_t(id)), {})); }
};

}  // namespace

TEST(MasterDetail, TheDetailShowsTheMastersRecordsInTheOrderOfItsIndex) {
  OrderLines m(-1);
  m.detail->Open();
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"11", "13", "10"}));
  m.GoToOrder(2);
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"12"}));
  m.GoToOrder(3);
  EXPECT_TRUE(m.detail->IsEmpty());
  EXPECT_EQ(m.detail->RecordCount(), 0);

  // Another index that begins with the link field keeps the link.
  m.GoToOrder(1);
  m.detail->SetIndexFieldNames("ORDER_ID;ID");
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"10", "11", "13"}));

  // A closed master links nothing.
  m.orders->Close();
  EXPECT_EQ(m.detail->RecordCount(), 4);
}

TEST(MasterDetail, ANewDetailRecordTakesTheMastersValues) {
  OrderLines m(-1);
  m.detail->Open();
  m.GoToOrder(3);
  m.detail->Append();
  EXPECT_EQ(m.detail->FieldByName("ORDER_ID")->AsInteger(), 3);
  m.detail->FieldByName("ID")->SetAsInteger(20);
  m.detail->Post();
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"20"}));
  EXPECT_EQ(m.detail->ApplyUpdates(-1), 0);
  EXPECT_EQ(m.lines->Find({OleVariant(std::int32_t(20))}).at(1).AsInteger(), 3);
}

TEST(MasterDetail, LinkFieldsComeFromTheMasterFieldsAndTheCurrentIndex) {
  OrderLines m(-1);
  m.detail->Open();
  std::vector<TField*> master, detail;
  m.detail->GetDetailLinkFields(master, detail);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0], m.orders->FieldByName("ID"));
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(detail[0], m.detail->FieldByName("ORDER_ID"));

  m.detail->SetMasterFields(String());
  m.detail->GetDetailLinkFields(master, detail);
  EXPECT_TRUE(master.empty());
  EXPECT_TRUE(detail.empty());
  EXPECT_EQ(m.detail->RecordCount(), 4);
}

TEST(MasterDetail, WithPacketRecordsZeroTheDetailFetchesEachMasterRecordsRecordsOnce) {
  OrderLines m(0);
  m.detail->Open();
  // Opening reads the structure, then the records of order 1.
  ASSERT_EQ(m.lines->reads.size(), 1u);
  ASSERT_EQ(m.lines->reads[0].params.size(), 1u);
  EXPECT_EQ(m.lines->reads[0].params[0].name, "ORDER_ID");
  EXPECT_EQ(m.lines->reads[0].params[0].value.AsInteger(), 1);
  EXPECT_EQ(m.lines->reads[0].params[0].type, ftInteger);
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"11", "13", "10"}));
  EXPECT_FALSE(m.detail->ProviderEOF());

  m.GoToOrder(2);
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"12"}));
  ASSERT_EQ(m.lines->reads.size(), 2u);
  EXPECT_EQ(m.lines->reads[1].params[0].value.AsInteger(), 2);

  m.GoToOrder(1);  // held already: no new read
  EXPECT_EQ(m.lines->reads.size(), 2u);
  EXPECT_EQ(m.detail->RecordCount(), 3);

  // A master record being inserted asks for nothing.
  m.orders->Append();
  EXPECT_EQ(m.lines->reads.size(), 2u);
  EXPECT_TRUE(m.detail->IsEmpty());
  m.orders->Cancel();
}

TEST(MasterDetail, RefreshingAFetchOnDemandDetailReadsTheCurrentMasterRecordsAgain) {
  OrderLines m(0);
  m.detail->Open();
  m.GoToOrder(2);
  m.lines->AddRow({OleVariant(std::int32_t(14)), OleVariant(std::int32_t(2)), OleVariant(std::int32_t(0))});
  m.detail->Refresh();
  EXPECT_EQ(Column(*m.detail, "ID"), (Strings{"14", "12"}));
  EXPECT_EQ(m.lines->reads.back().params[0].value.AsInteger(), 2);
  // Order 1's records were let go with the refresh and come again on demand.
  m.GoToOrder(1);
  EXPECT_EQ(m.lines->reads.back().params[0].value.AsInteger(), 1);
  EXPECT_EQ(m.detail->RecordCount(), 3);
}
