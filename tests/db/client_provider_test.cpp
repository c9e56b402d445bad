// A client data set with a provider: opening by packets, fetching on demand,
// the structure alone, parameters and commands, applying with reconciliation,
// and refreshing.
#include <gtest/gtest.h>

#include "platform/rtl/application.h"
#include "provider_fixture.h"

namespace {

void Append(TClientDataSet& ds, int id, const char* name) {
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(id);
  ds.FieldByName("NAME")->SetAsString(name);
  ds.Post();
}

void SetQty(TClientDataSet& ds, int id, int qty) {
  ASSERT_TRUE(ds.Locate("ID", OleVariant(std::int32_t(id)), {}));
  ds.Edit();
  ds.FieldByName("QTY")->SetAsInteger(qty);
  ds.Post();
}

// Catches what reaches the application's exception handler while it lives.
struct ApplicationErrors {
  std::vector<std::string> messages;
  ApplicationErrors() {
    Application().OnException = [this](TObject*, Exception& E) { messages.push_back(E.Message()); };
  }
  ~ApplicationErrors() { Application().OnException = nullptr; }
};

}  // namespace

TEST(ClientProvider, OpensWithAllRecordsOrTheFirstPacketOrTheStructureOnly) {
  ServedTable t(10);
  struct Case {
    int packetRecords;
    int recordCount;
    bool providerEOF;
  };
  const Case cases[] = {{-1, 10, true}, {4, 4, false}, {10, 10, false}, {25, 10, true}, {0, 0, false}};
  for (const Case& c : cases) {
    ObjectPtr<TClientDataSet> ds = t.Client(c.packetRecords);
    ds->SetFetchOnDemand(false);
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), c.recordCount) << c.packetRecords;
    EXPECT_EQ(ds->ProviderEOF(), c.providerEOF) << c.packetRecords;
    EXPECT_EQ(ds->FieldCount(), 3) << c.packetRecords;
    EXPECT_TRUE(ds->HasAppServer());
  }
}

TEST(ClientProvider, FetchesFurtherPacketsOnDemandOrWhenAsked) {
  ServedTable t(10);
  ObjectPtr<TClientDataSet> ds = t.Client(4);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->MoveBy(4);  // past the fourth record: the next packet comes
  EXPECT_EQ(ds->RecordCount(), 8);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
  ds->Last();  // the rest
  EXPECT_EQ(ds->RecordCount(), 10);
  EXPECT_TRUE(ds->ProviderEOF());
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));

  ObjectPtr<TClientDataSet> manual = t.Client(4);
  manual->SetFetchOnDemand(false);
  manual->Open();
  manual->Last();
  EXPECT_EQ(manual->RecordCount(), 4);
  EXPECT_EQ(manual->GetNextPacket(), 4);
  EXPECT_EQ(manual->GetNextPacket(), 2);
  EXPECT_TRUE(manual->ProviderEOF());
  EXPECT_EQ(manual->GetNextPacket(), 0);
  EXPECT_EQ(manual->RecordCount(), 10);
}

TEST(ClientProvider, RecordsFetchedInPacketsJoinTheLocalIndexes) {
  ServedTable t(100);
  ObjectPtr<TClientDataSet> ds = t.Client(5);
  ds->IndexDefs().Add("BYID", "ID", TIndexOptions{ixUnique});
  ds->SetIndexFieldNames("QTY;ID");
  ds->Open();
  ds->Last();
  EXPECT_EQ(ds->RecordCount(), 100);
  Strings byQty;
  for (int qty = 0; qty < 3; ++qty)
    for (int id = 1; id <= 100; ++id)
      if (id % 3 == qty) byQty.push_back(std::to_string(id));
  EXPECT_EQ(Column(*ds, "ID"), byQty);
  ds->SetIndexName("BYID");
  Strings byId;
  for (int id = 1; id <= 100; ++id) byId.push_back(std::to_string(id));
  EXPECT_EQ(Column(*ds, "ID"), byId);
}

TEST(ClientProvider, SendsItsParametersAndCommandText) {
  ServedTable t(9);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Params().CreateParam(ftInteger, "QTY", ptInput)->SetValue(OleVariant(std::int32_t(1)));
  ds->Open();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "4", "7"}));
  ASSERT_EQ(t.source->reads.back().params.size(), 1u);
  EXPECT_EQ(t.source->reads.back().params[0].value.AsInteger(), 1);

  ds->Close();
  ds->Params().Clear();
  ds->SetCommandText("QTY=2");
  ds->Open();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "5", "8"}));
  EXPECT_EQ(t.source->reads.back().commandText, "QTY=2");
}

TEST(ClientProvider, AppliesInsertsChangesAndDeletesAndEmptiesTheLog) {
  ServedTable t(3);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Open();
  Append(*ds, 4, "four");
  SetQty(*ds, 2, 50);
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(3)), {}));
  ds->Delete();
  ASSERT_EQ(ds->ChangeCount(), 3);

  EXPECT_EQ(ds->ApplyUpdates(-1), 0);
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  std::vector<std::vector<OleVariant>> rows = t.source->Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][2].AsInteger(), 50);
  EXPECT_EQ(rows[2][1].AsString(), "four");
  // What the client shows is what a fresh client reads.
  ObjectPtr<TClientDataSet> fresh = t.Client();
  fresh->Open();
  EXPECT_EQ(Column(*fresh, "ID"), Column(*ds, "ID"));
  EXPECT_EQ(ds->ApplyUpdates(-1), 0);  // nothing left to send
  EXPECT_EQ(t.source->applies, 1);
}

TEST(ClientProvider, ARejectedChangeReachesOnReconcileErrorAndStaysInTheLog) {
  ServedTable t(3);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Open();
  SetQty(*ds, 1, 10);
  Append(*ds, 3, "duplicate");  // the server has a 3
  SetQty(*ds, 2, 20);
  // Someone else changes record 2 before the client applies.
  t.source->SetValue({OleVariant(std::int32_t(2))}, "QTY", OleVariant(std::int32_t(99)));

  struct Seen {
    std::string message;
    std::int32_t code;
    TUpdateKind kind;
  };
  std::vector<Seen> seen;
  ds->OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind kind, TReconcileAction& Action) {
    EXPECT_EQ(DataSet, ds.get());
    EXPECT_EQ(Action, raSkip);
    seen.push_back({E.Message(), E.ErrorCode(), kind});
  };
  EXPECT_EQ(ds->ApplyUpdates(-1), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, "Key violation.");
  EXPECT_EQ(seen[0].code, kKeyViolationCode);
  EXPECT_EQ(seen[0].kind, ukInsert);
  EXPECT_EQ(seen[1].message, "Record not found or changed by another user");
  EXPECT_EQ(seen[1].kind, ukModify);

  // The accepted change left the log; the two rejected ones are still there.
  EXPECT_EQ(ds->ChangeCount(), 2);
  EXPECT_EQ(t.source->Find({OleVariant(std::int32_t(1))}).at(2).AsInteger(), 10);
  ds->Locate("ID", OleVariant(std::int32_t(1)), {});
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->Locate("ID", OleVariant(std::int32_t(2)), {});
  EXPECT_EQ(ds->UpdateStatus(), usModified);
}

TEST(ClientProvider, TheReconcileActionDecidesWhatBecomesOfTheRejectedChange) {
  struct Case {
    TReconcileAction action;
    int changesLeft;
    int qtyShown;  // of record 2 afterwards
  };
  for (const Case c : {Case{raSkip, 1, 20}, Case{raCorrect, 1, 20}, Case{raMerge, 0, 20}, Case{raCancel, 0, 2},
                       Case{raRefresh, 0, 2}}) {
    ServedTable t(3);
    ObjectPtr<TClientDataSet> ds = t.Client();
    ds->Open();
    SetQty(*ds, 2, 20);
    t.source->SetValue({OleVariant(std::int32_t(2))}, "QTY", OleVariant(std::int32_t(7)));
    ds->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& Action) {
      Action = c.action;
    };
    EXPECT_EQ(ds->ApplyUpdates(-1), 1);
    EXPECT_EQ(ds->ChangeCount(), c.changesLeft) << int(c.action);
    ds->Locate("ID", OleVariant(std::int32_t(2)), {});
    EXPECT_EQ(ds->FieldByName("QTY")->AsInteger(), c.qtyShown) << int(c.action);
  }
}

TEST(ClientProvider, AnExceptionOfTheHandlerGoesToTheApplicationAndEndsTheReconciliation) {
  ServedTable t(3);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Open();
  Append(*ds, 1, "dup one");
  Append(*ds, 2, "dup two");
  Append(*ds, 5, "five");
  int calls = 0;
  ds->OnReconcileError = [&](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    ++calls;
    throw EDatabaseError("items " + E.Message());
  };
  ApplicationErrors errors;
  EXPECT_EQ(ds->ApplyUpdates(-1), 2);  // returns normally
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(errors.messages, (Strings{"items Key violation."}));
  EXPECT_EQ(ds->ChangeCount(), 2);
  EXPECT_FALSE(t.source->Find({OleVariant(std::int32_t(5))}).empty());
}

TEST(ClientProvider, PastMaxErrorsEveryChangeStaysInTheLog) {
  ServedTable t(3);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Open();
  Append(*ds, 8, "eight");
  Append(*ds, 1, "dup");
  EXPECT_EQ(ds->ApplyUpdates(0), 1);
  EXPECT_EQ(ds->ChangeCount(), 2);
  EXPECT_TRUE(t.source->Find({OleVariant(std::int32_t(8))}).empty());
}

TEST(ClientProvider, RefreshRefusesPendingChangesAndOtherwiseReadsAnew) {
  ServedTable t(3);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Open();
  SetQty(*ds, 1, 11);
  try {
    ds->Refresh();
    FAIL() << "a refresh with pending changes must fail";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Must apply updates before refreshing data");
  }
  EXPECT_EQ(ds->ChangeCount(), 1);

  ds->ApplyUpdates(-1);
  t.source->AddRow({OleVariant(std::int32_t(4)), OleVariant(String("late")), OleVariant(std::int32_t(0))});
  t.source->SetValue({OleVariant(std::int32_t(2))}, "NAME", OleVariant(String("renamed")));
  ds->Refresh();
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"item1", "renamed", "item3", "late"}));
  EXPECT_EQ(Column(*ds, "QTY").front(), "11");
}

TEST(ClientProvider, WithoutAProviderOpeningAndApplyingSayWhatIsMissing) {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetProviderName("items");
  EXPECT_FALSE(ds->HasAppServer());
  EXPECT_THROW(ds->Open(), EDatabaseError);

  ServedTable t(1);
  ObjectPtr<TClientDataSet> wrong = t.Client();
  wrong->SetProviderName("other");
  try {
    wrong->Open();
    FAIL() << "an unknown provider must fail";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Provider 'other' not found");
  }
  EXPECT_FALSE(wrong->Active());
}
