// The indexes a provider's packet brings: the client keeps them as its local
// index definitions under the source's names, beside its own of other names,
// and a unique primary one refuses a duplicate key at post.
#include <gtest/gtest.h>

#include "db/indexed_items.h"

TEST(ProviderIndexes, AClientOpensWithTheSourcesIndexesAndSelectsThemByName) {
  IndexedItems t(5, {MakeIndexDef("ID", "ID", {ixPrimary, ixUnique}), MakeIndexDef("NAME", "NAME", {ixDescending}),
                     MakeIndexDef("sIndex_2", "QTY;ID", {ixCaseInsensitive})});
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->SetIndexName("NAME");
  ds->Open();
  EXPECT_EQ(Indexes(*ds), (Strings{"ID(ID)PU", "NAME(NAME)D", "sIndex_2(QTY;ID)C"}));
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"5", "4", "3", "2", "1"}));
  EXPECT_EQ(ColumnIn(*ds, "sIndex_2", "ID"), (Strings{"3", "1", "4", "2", "5"}));
  EXPECT_EQ(ColumnIn(*ds, "ID", "ID"), (Strings{"1", "2", "3", "4", "5"}));
  EXPECT_TRUE(ds->FindKey({OleVariant(std::int32_t(4))}));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "item4");
}

TEST(ProviderIndexes, AUniquePrimaryIndexRefusesADuplicateKeyAtPost) {
  IndexedItems t(3);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->Open();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(2);
  ds->FieldByName("NAME")->SetAsString("again");
  ExpectKeyViolationAtPost(*ds);
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 4);
  EXPECT_EQ(ds->ChangeCount(), 1);
}

TEST(ProviderIndexes, IndexesAClientCannotKeepAreLeftOut) {
  auto rows = std::make_shared<MemoryRowSource>(
      std::vector<TFieldDef>{TFieldDef("ID", ftInteger, 0, true), TFieldDef("NOTE", ftMemo, 0, false)}, "ID");
  for (int id = 1; id <= 3; ++id) rows->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("note"))});
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> appServer(server);
  server->AddProvider("notes", std::make_shared<WithIndexes>(
                                   rows, std::vector<TIndexDef>{MakeIndexDef("ID", "ID", {ixPrimary, ixUnique}),
                                                                MakeIndexDef("BYNOTE", "NOTE", {}),
                                                                MakeIndexDef("MISSING", "ID;GONE", {}),
                                                                MakeIndexDef("id", "ID", {ixDescending}),
                                                                MakeIndexDef("NONE", "", {}),
                                                                MakeIndexDef("DESC", "ID", {ixDescending})}));
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(appServer);
  ds->SetProviderName("notes");
  ds->Open();
  EXPECT_EQ(Indexes(*ds), (Strings{"ID(ID)PU", "DESC(ID)D"}));
  EXPECT_EQ(ColumnIn(*ds, "DESC", "ID"), (Strings{"3", "2", "1"}));
}

TEST(ProviderIndexes, LocalIndexesOfOtherNamesStayAndTheSourcesReplaceThoseOfItsNames) {
  IndexedItems t(4);
  ObjectPtr<TClientDataSet> ds = t.Client();
  ds->IndexDefs().Add("ID", "NAME", TIndexOptions{ixDescending});
  ds->IndexDefs().Add("BYQTY", "QTY;ID", TIndexOptions{});
  for (int round = 0; round < 2; ++round) {
    ds->Open();
    EXPECT_EQ(Indexes(*ds), (Strings{"ID(ID)PU", "BYQTY(QTY;ID)"})) << round;
    EXPECT_EQ(ColumnIn(*ds, "BYQTY", "ID"), (Strings{"3", "1", "4", "2"})) << round;
    ds->Close();
  }
}
