// TDataSet's life cycle as a client table drives it: states and their events
// in order, navigation, editing, errors on post.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/rtl/string_list.h"

namespace {

// Records every event of a data set by name, in order.
struct EventLog {
  std::vector<std::string> events;
  void Attach(TDataSet& ds) {
    auto on = [this](const char* name) { return [this, name](TDataSet*) { events.push_back(name); }; };
    ds.BeforeOpen = on("BeforeOpen");
    ds.AfterOpen = on("AfterOpen");
    ds.BeforeClose = on("BeforeClose");
    ds.AfterClose = on("AfterClose");
    ds.BeforeInsert = on("BeforeInsert");
    ds.AfterInsert = on("AfterInsert");
    ds.BeforeEdit = on("BeforeEdit");
    ds.AfterEdit = on("AfterEdit");
    ds.BeforePost = on("BeforePost");
    ds.AfterPost = on("AfterPost");
    ds.BeforeCancel = on("BeforeCancel");
    ds.AfterCancel = on("AfterCancel");
    ds.BeforeDelete = on("BeforeDelete");
    ds.AfterDelete = on("AfterDelete");
    ds.BeforeScroll = on("BeforeScroll");
    ds.AfterScroll = on("AfterScroll");
    ds.BeforeRefresh = on("BeforeRefresh");
    ds.AfterRefresh = on("AfterRefresh");
    ds.OnNewRecord = on("OnNewRecord");
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }
};

}  // namespace

TEST(DataSet, EventsFireInOrderAroundEachStep) {
  auto ds = MakeTable({{1, "a", 1}, {2, "b", 2}});
  EventLog log;
  log.Attach(*ds);
  using V = std::vector<std::string>;

  ds->Append();
  EXPECT_EQ(log.Take(), (V{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Post();
  EXPECT_EQ(log.Take(), (V{"BeforePost", "AfterPost"}));
  ds->Edit();
  EXPECT_EQ(log.Take(), (V{"BeforeEdit", "AfterEdit"}));
  ds->Cancel();
  EXPECT_EQ(log.Take(), (V{"BeforeCancel", "AfterCancel"}));
  ds->Delete();
  EXPECT_EQ(log.Take(), (V{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_THROW(ds->Refresh(), EDatabaseError);  // pending changes must go first
  log.Take();
  ds->MergeChangeLog();
  ds->Refresh();
  EXPECT_EQ(log.Take(), (V{"BeforeRefresh", "AfterRefresh"}));
  ds->Next();
  EXPECT_EQ(log.Take(), (V{"BeforeScroll", "AfterScroll"}));
  std::string packet = ds->SavePacket();
  ds->Close();
  EXPECT_EQ(log.Take(), (V{"BeforeClose", "AfterClose"}));
  ds->LoadPacket(packet);
  EXPECT_EQ(log.Take(), (V{"BeforeOpen", "AfterOpen", "AfterScroll"}));
}

TEST(DataSet, NavigationSetsBofAndEof) {
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
  ds->First();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->MoveBy(5), 2);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(ds->RecNo(), 3);
  ds->Prior();
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 2);
  ds->SetRecNo(1);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(ds->RecordCount(), 3);

  auto empty = MakeTable();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  EXPECT_THROW(empty->Delete(), EDatabaseError);
}

TEST(DataSet, CheckBrowseModePostsModifiedRecordsAndCancelsUntouchedInserts) {
  auto ds = MakeTable({{1, "a", 0}});
  ds->Append();
  ds->First();  // nothing was written: the insert is dropped
  EXPECT_EQ(ds->RecordCount(), 1);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  EXPECT_TRUE(ds->Modified());
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->First();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "changed");
}

TEST(DataSet, InsertGoesBeforeTheCurrentRecordAndAppendToTheEnd) {
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}});
  ds->First();
  ds->Next();
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(9);
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(10);
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "9", "2", "10"}));
}

TEST(DataSet, FieldListAndFieldNotFound) {
  auto ds = MakeTable();
  ds->SetName("Orders");
  std::vector<TField*> list;
  ds->GetFieldList(list, "amount; ID");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->FieldName(), "AMOUNT");
  EXPECT_EQ(ds->FindField("nope"), nullptr);
  try {
    ds->FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Orders: Field 'nope' not found");
  }
  TStringList names;
  ds->GetFieldNames(names);
  EXPECT_EQ(names.Count(), 3);
}

TEST(DataSet, OnPostErrorChoosesFailAbortOrRetry) {
  auto ds = MakeTable({{1, "a", 0}});
  ds->FieldByName("NAME")->SetRequired(true);
  struct Case {
    TDataAction action;
    bool abort, fail;
  };
  for (Case c : {Case{daFail, false, true}, Case{daAbort, true, false}}) {
    int calls = 0;
    ds->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& a) {
      ++calls;
      EXPECT_NE(e.Message().find("must have a value"), std::string::npos);
      a = c.action;
    };
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(2);
    bool aborted = false, failed = false;
    try {
      ds->Post();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const EDatabaseError&) {
      failed = true;
    }
    EXPECT_EQ(aborted, c.abort);
    EXPECT_EQ(failed, c.fail);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
  }
  // Retry after the handler repairs the record.
  ds->OnPostError = [](TDataSet* d, EDatabaseError&, TDataAction& a) {
    d->FieldByName("NAME")->SetAsString("fixed");
    a = daRetry;
  };
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "fixed");
}

TEST(DataSet, UniqueIndexViolationReachesOnPostErrorAsEngineError) {
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}});
  ds->AddIndex("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
  std::int32_t seen = 0;
  ds->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction&) {
    if (auto* engine = dynamic_cast<EDBClient*>(&e)) seen = engine->ErrorCode();
  };
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(2);
  EXPECT_THROW(ds->Post(), EDBClient);
  EXPECT_EQ(seen, kKeyViolationCode);
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
  ds->First();
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(2);  // an edit that would duplicate too
  EXPECT_THROW(ds->Post(), EDBClient);
  ds->FieldByName("ID")->SetAsInteger(5);
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"5", "2"}));
}

TEST(DataSet, WritingOutsideEditStateOrToReadOnlyFieldsFails) {
  auto ds = MakeTable({{1, "a", 0}});
  EXPECT_THROW(ds->FieldByName("ID")->SetAsInteger(2), EDatabaseError);
  ds->FieldByName("ID")->SetReadOnly(true);
  ds->Edit();
  EXPECT_THROW(ds->FieldByName("ID")->SetAsInteger(2), EDatabaseError);
  ds->SetReadOnly(false);
  ds->Cancel();
  ds->SetReadOnly(true);
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Append(), EDatabaseError);
}

TEST(DataSet, LocateHonoursItsOptionsAndLookupDoesNotMove) {
  auto ds = MakeTable({{1, "Moscow", 10}, {2, "Minsk", 20}, {3, "moscow", 30}, {4, nullptr, 40}});
  struct Case {
    const char* fields;
    OleVariant values;
    TLocateOptions options;
    int expectId;  // 0: not found
  };
  const Case cases[] = {
      {"NAME", OleVariant("moscow"), {}, 3},
      {"NAME", OleVariant("MOSCOW"), {loCaseInsensitive}, 1},
      {"NAME", OleVariant("Mi"), {}, 0},
      {"NAME", OleVariant("Mi"), {loPartialKey}, 2},
      {"NAME", OleVariant("mo"), {loPartialKey, loCaseInsensitive}, 1},
      {"NAME;AMOUNT", VarArrayOf({OleVariant("moscow"), OleVariant(30.0)}), {}, 3},
      {"NAME;AMOUNT", VarArrayOf({OleVariant("moscow"), OleVariant(10.0)}), {}, 0},
      {"ID", VarArrayOf({OleVariant(2)}), {}, 2},
      {"NAME", OleVariant::Null(), {}, 4},
      {"ID", OleVariant("3"), {}, 3},
  };
  for (const Case& c : cases) {
    ds->Last();
    bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.expectId != 0) << c.fields << " " << c.expectId;
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), found ? c.expectId : 4);
  }
  ds->First();
  EXPECT_EQ(ds->Lookup("NAME", OleVariant("Minsk"), "AMOUNT").AsDouble(), 20.0);
  OleVariant both = ds->Lookup("ID", OleVariant(3), "NAME;AMOUNT");
  EXPECT_EQ(both.GetElement(0).AsString(), "moscow");
  EXPECT_TRUE(ds->Lookup("ID", OleVariant(99), "NAME").IsNull());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

TEST(DataSet, DisabledControlsHearOneChangeWhenEnabledAgain) {
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}});
  ObjectPtr<TDataSource> source(NewObject<TDataSource>(nullptr));
  int changes = 0, states = 0;
  source->OnDataChange = [&](TObject*, TField*) { ++changes; };
  source->OnStateChange = [&](TObject*) { ++states; };
  source->SetDataSet(ds.get());
  EXPECT_EQ(source->State(), dsBrowse);
  states = 0;
  ds->DisableControls();
  ds->Next();
  ds->Edit();
  ds->Cancel();
  EXPECT_EQ(changes, 0);
  ds->EnableControls();
  EXPECT_EQ(changes, 1);
  ds->Next();  // reaches Eof
  EXPECT_EQ(changes, 2);
  ds->Next();  // at Eof already: nothing happens
  EXPECT_EQ(changes, 2);
  ds->Prior();
  EXPECT_EQ(changes, 3);
  ds->Edit();
  EXPECT_EQ(states, 1);
  EXPECT_EQ(source->State(), dsEdit);
  ds->Cancel();
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
}

// A scan step with no data source listening skips the notifications; one
// that attaches hears every step from then on, and nothing once it detaches.
TEST(DataSet, ADataSourceHearsEveryStepWhileItIsAttached) {
  struct Link : TDataLink {
    int scrolls = 0, checks = 0;
    void DataSetScrolled() override { ++scrolls; }
    void CheckBrowseMode() override { ++checks; }
  };
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
  ObjectPtr<TDataSource> source(NewObject<TDataSource>(nullptr));
  Link link;
  link.SetDataSource(source.get());
  ds->First();
  ds->Next();  // nobody listens yet
  source->SetDataSet(ds.get());
  ds->Prior();
  ds->Next();
  ds->Next();
  EXPECT_EQ(link.scrolls, 3);
  EXPECT_EQ(link.checks, 3);
  source->SetDataSet(nullptr);
  ds->First();
  ds->Next();
  EXPECT_EQ(link.scrolls, 3);
  EXPECT_EQ(link.checks, 3);
}

TEST(DataSet, BookmarksReturnToTheirRecord) {
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
  ds->First();
  ds->Next();
  TBookmark b = ds->GetBookmark();
  ds->Last();
  ds->GotoBookmark(b);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  ds->First();
  EXPECT_LT(ds->CompareBookmarks(ds->GetBookmark(), b), 0);
  ds->GotoBookmark(b);
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(b));
  EXPECT_THROW(ds->GotoBookmark(b), EDatabaseError);
}

TEST(DataSet, OpeningWhileLoadingWaitsForLoaded) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->BeginLoading();
  ds->SetActive(true);
  EXPECT_FALSE(ds->Active());
  // Loaded opens it now; a client table without data says so.
  EXPECT_THROW(ds->Loaded(), EDatabaseError);
  EXPECT_FALSE(ds->Active());
}

TEST(DataSet, OperationsOnAClosedTableRaiseDatabaseErrors) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  const std::function<void()> operations[] = {
      [&] { ds->First(); },
      [&] { ds->Edit(); },
      [&] { ds->Append(); },
      [&] { ds->Delete(); },
      [&] { ds->FindKey({OleVariant(1)}); },
      [&] { ds->Locate("ID", OleVariant(1), {}); },
      [&] { ds->SetRange({OleVariant(1)}, {OleVariant(2)}); },
      [&] { ds->CancelUpdates(); },
      [&] { ds->SavePacket(); },
      [&] { ds->Open(); },
  };
  for (const auto& op : operations) EXPECT_THROW(op(), EDatabaseError);
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_TRUE(ds->Data().IsNull());
}

TEST(DataSet, RequiredAutoIncrementFieldsPassBecauseTheEngineFillsThem) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftAutoInc, 0, true);
  ds->FieldDefs().Add("NAME", ftString, 10, true);
  ds->CreateDataSet();
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("x");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  ds->Append();
  try {
    ds->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'NAME' must have a value");
  }
}

// A unique index refuses a key it holds wherever it stands in the index's
// order, ascending or descending, and takes one past either end.
TEST(DataSet, UniqueIndexesRefuseEveryHeldKeyInEitherDirection) {
  struct Case {
    TIndexOptions options;
    int id;
    bool refused;
  };
  const Case cases[] = {
      {{ixUnique}, 1, true},  {{ixUnique}, 3, true},  {{ixUnique}, 5, true},  {{ixUnique}, 6, false},
      {{ixUnique}, 0, false}, {{ixUnique, ixDescending}, 1, true},  {{ixUnique, ixDescending}, 5, true},
      {{ixUnique, ixDescending}, 0, false}, {{ixUnique, ixDescending}, 6, false},
  };
  for (const Case& c : cases) {
    auto ds = MakeTable({{1, "a", 0}, {3, "b", 0}, {5, "c", 0}});
    ds->AddIndex("U", "ID", c.options);
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(c.id);
    if (c.refused) {
      EXPECT_THROW(ds->Post(), EDBClient) << c.id;
      ds->Cancel();
      EXPECT_EQ(ds->RecordCount(), 3);
    } else {
      ds->Post();
      EXPECT_EQ(ds->RecordCount(), 4) << c.id;
    }
  }
}

TEST(DataSet, AFailingOnNewRecordCancelsTheInsert) {
  auto ds = MakeTable({{1, "a", 1}, {2, "b", 2}});
  ds->OnNewRecord = [](TDataSet*) { throw EDatabaseError("no new record"); };
  EXPECT_THROW(ds->Append(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);  // the last record, where an append goes
  ds->OnNewRecord = nullptr;
  ds->Append();
  EXPECT_EQ(ds->State(), dsInsert);
}
