// Posts and deletes that reach the database file: at once, deferred by
// NoApply, gathered in bulk; changes the database rejects; records whose
// key the database numbers; a read-only database.
#include "writethrough_fixture.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace writethrough_test;

namespace {

// Appends and posts a notes text with the next ID and the code 9999; the ID.
int PostNewNote(TcdsTable& text) {
  text.Last();
  const int id = text.FieldByName("ID")->AsInteger() + 1;
  text.Append();
  text.FieldByName("ID")->SetAsInteger(id);
  text.FieldByName("CODE")->SetAsString("9999");
  text.Post();
  return id;
}

}  // namespace

TEST(WriteThrough, EveryPostAndDeleteIsInTheFileAtOnceAndTheEventsFollowEachPost) {
  Store store;
  ObjectPtr<TcdsTable> table = store.Table();
  Strings events;
  table->AfterPost = [&](TDataSet*) { events.push_back("AfterPost"); };
  table->AfterApplyPost = [&](TDataSet* ds) {
    events.push_back("AfterApplyPost " + std::to_string(static_cast<TcdsTable*>(ds)->ChangeCount()));
  };
  table->AfterApplyPost2 = [&](TDataSet*) { events.push_back("AfterApplyPost2"); };
  table->AfterDelete = [&](TDataSet*) { events.push_back("AfterDelete " + std::to_string(store.Goods().size())); };
  table->Open();

  Store::Add(*table, 1, "C1", "Гвозди");
  EXPECT_EQ(store.Goods(), (Strings{"1|C1|Гвозди"}));
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_EQ(table->AppliedRecords(), 1);
  Store::Add(*table, 2, "C2", "Шурупы");
  EXPECT_EQ(table->AppliedRecords(), 2);

  table->First();
  table->Edit();
  table->FieldByName("NAME")->SetAsString("Гвозди 100");
  table->Post();
  EXPECT_EQ(store.Goods(), (Strings{"1|C1|Гвозди 100", "2|C2|Шурупы"}));
  table->Last();
  table->Delete();
  EXPECT_EQ(store.Goods(), (Strings{"1|C1|Гвозди 100"}));
  EXPECT_EQ(table->AppliedRecords(), 4);
  // AfterDelete fires once the delete is in the file.
  EXPECT_EQ(events, (Strings{"AfterPost", "AfterApplyPost 0", "AfterApplyPost2", "AfterPost", "AfterApplyPost 0",
                             "AfterApplyPost2", "AfterPost", "AfterApplyPost 0", "AfterApplyPost2", "AfterDelete 1"}));
}

TEST(WriteThrough, NoApplyKeepsThePostsInTheLogUntilTheyAreApplied) {
  Store store;
  ObjectPtr<TcdsTable> table = store.Table();
  table->SetReadOnly(true);
  table->SetNoApply(true);
  EXPECT_FALSE(table->ReadOnly());
  int applyPosts = 0;
  table->AfterApplyPost = [&](TDataSet*) { ++applyPosts; };
  table->Open();
  for (int id = 1; id <= 3; ++id) Store::Add(*table, id, "C" + std::to_string(id), "Товар");
  EXPECT_EQ(applyPosts, 3);
  EXPECT_EQ(table->ChangeCount(), 3);
  EXPECT_EQ(table->AppliedRecords(), 0);
  table->ApplyIfChanged(-1);
  EXPECT_EQ(store.Goods(), Strings{});

  table->SetNoApply(false);
  EXPECT_FALSE(table->ReadOnly());
  table->ApplyIfChanged(-1);
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_EQ(table->AppliedRecords(), 3);
  EXPECT_EQ(store.Goods().size(), 3u);
}

TEST(WriteThrough, BulkAppliesAtEndUpdateOrEvery200ChangesOnABdeConnection) {
  struct Case {
    const char16_t* driver;
    std::size_t inFileAfter200;
  };
  for (const Case& c : {Case{u"", 0}, Case{u"BDE", 200}}) {
    SCOPED_TRACE(WideToUtf8(c.driver));
    Store store(c.driver);
    ObjectPtr<TcdsTable> table = store.Table();
    table->Open();
    EXPECT_EQ(table->DriverType(), c.driver[0] ? "BDE" : store.DriverType());
    table->BeginUpdate();
    EXPECT_TRUE(table->InBulk());
    for (int id = 1; id <= 250; ++id) {
      Store::Add(*table, id, "C" + std::to_string(id), "Товар");
      if (id == 199) {
        EXPECT_EQ(store.Count("goods"), 0);
      }
      if (id == 200) {
        EXPECT_EQ(store.Count("goods"), std::int64_t(c.inFileAfter200));
      }
    }
    EXPECT_EQ(store.Count("goods"), std::int64_t(c.inFileAfter200));
    EXPECT_EQ(table->ChangeCount(), 250 - int(c.inFileAfter200));
    // The last record is still being edited when the bulk ends.
    table->Append();
    table->FieldByName("ID")->SetAsInteger(251);
    EXPECT_EQ(table->EndUpdate(), 251);
    EXPECT_FALSE(table->InBulk());
    EXPECT_EQ(store.Count("goods"), 251);
    EXPECT_EQ(table->ChangeCount(), 0);
  }
}

TEST(WriteThrough, DeleteAllRecordsDeletesInOneBulkAndRefreshesWhenItDeletedAny) {
  Store store;
  ObjectPtr<TcdsTable> table = store.Table();
  int refreshes = 0;
  table->AfterRefresh = [&](TDataSet*) { ++refreshes; };
  table->Open();
  EXPECT_EQ(table->DeleteAllRecords(true), 0);
  EXPECT_EQ(refreshes, 0);
  for (int id = 1; id <= 5; ++id) Store::Add(*table, id, "C" + std::to_string(id), "Товар");
  EXPECT_EQ(table->DeleteAllRecords(true), 5);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(store.Count("goods"), 0);
  EXPECT_TRUE(table->IsEmpty());
}

TEST(WriteThrough, ARejectedChangeReachesTheApplicationsHandlerStaysInTheLogAndIsNotCounted) {
  Store store;
  ObjectPtr<TcdsTable> table = store.Table();
  table->Open();
  Store::Add(*table, 1, "C1", "Гвозди");
  ShownErrors shown;
  // CODE is unique in the file, not in the client.
  Store::Add(*table, 2, "C1", "Шурупы");
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(shown.applyErrors, 1);
  EXPECT_TRUE(shown.messages[0].starts_with("goods ")) << shown.messages[0];
  EXPECT_NE(AnsiUpperCase(shown.messages[0]).find("UNIQUE"), String::npos) << shown.messages[0];
  EXPECT_EQ(table->ChangeCount(), 1);
  EXPECT_EQ(table->AppliedRecords(), 1);
  EXPECT_EQ(store.Goods(), (Strings{"1|C1|Гвозди"}));

  // With the rejected change still logged, the next post applies both
  // again: the new record goes, the rejected one is reported anew.
  Store::Add(*table, 3, "C3", "Болты");
  EXPECT_EQ(shown.applyErrors, 2);
  EXPECT_EQ(table->AppliedRecords(), 2);
  EXPECT_EQ(table->ChangeCount(), 1);
  EXPECT_EQ(store.Goods(), (Strings{"1|C1|Гвозди", "3|C3|Болты"}));

  // A bulk counts only what the server accepted.
  table->CancelUpdates();
  table->BeginUpdate();
  Store::Add(*table, 4, "C4", "Шайбы");
  Store::Add(*table, 5, "C3", "Гайки");
  EXPECT_EQ(table->EndUpdate(), 1);
  EXPECT_EQ(table->ChangeCount(), 1);
}

TEST(WriteThrough, TheKeyTheDatabaseNumbersReachesTheRecordSoThatLaterChangesFindTheRow) {
  Store store;
  ObjectPtr<TcdsTable> declared = MakeObject<TcdsTable>(nullptr);
  Store::Declare(*declared, "parts", {{"ID", ftAutoInc, 0}, {"NAME", ftString, 40}});
  ASSERT_EQ(store.host.Ask<IQAVTableList>()->RegisterTable(Arg(kStore), declared.get()), 0);
  store.host.Exec(kStore, "INSERT INTO parts (NAME) VALUES ('первая')");
  ObjectPtr<TcdsTable> table = store.Table("prv_parts", "parts");
  table->Open();
  auto file = [&] { return store.Rows("SELECT ID, NAME FROM parts ORDER BY ID"); };
  auto client = [&] {
    Strings rows;
    for (table->First(); !table->Eof(); table->Next())
      rows.push_back(table->FieldByName("ID")->AsString() + "|" + table->FieldByName("NAME")->AsString());
    return rows;
  };

  table->Append();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), -1);
  table->FieldByName("NAME")->SetAsString("вторая");
  table->Post();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(file(), (Strings{"1|первая", "2|вторая"}));
  EXPECT_EQ(client(), file());

  table->Locate("ID", OleVariant(std::int32_t(2)), {});
  table->Edit();
  table->FieldByName("NAME")->SetAsString("вторая, исправленная");
  table->Post();
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_EQ(file(), (Strings{"1|первая", "2|вторая, исправленная"}));
  EXPECT_EQ(client(), file());

  table->Locate("ID", OleVariant(std::int32_t(2)), {});
  table->Delete();
  EXPECT_EQ(table->ChangeCount(), 0);
  EXPECT_EQ(file(), (Strings{"1|первая"}));
  EXPECT_EQ(client(), file());

  // Numbers handed out for the time being go on from where they were.
  table->Close();
  table->Open();
  table->Append();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), -2);
  table->Cancel();
}

TEST(WriteThrough, AReadOnlyNotesDatabaseRefusesAPostWithAMessageAndKeepsItsFile) {
  Notes notes(true);
  const std::string before = ReadWholeFile(notes.File());
  TcdsTable& text = notes.Text();
  text.SetIndexFieldNames("ID");
  text.Open();
  ShownErrors shown;
  PostNewNote(text);
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(shown.applyErrors, 1);
  EXPECT_TRUE(shown.messages[0].starts_with("vorn_text ")) << shown.messages[0];
  EXPECT_EQ(text.ChangeCount(), 1);
  EXPECT_EQ(text.AppliedRecords(), 0);
  text.CancelUpdates();
  text.Close();
  notes.dm.reset();
  EXPECT_EQ(ReadWholeFile(notes.File()), before);
}

TEST(WriteThrough, ADuplicateKeyOnANotesTableRaisesKeyViolationAndNothingReachesTheFile) {
  Notes notes(false);
  TcdsTable& text = notes.Text();
  // The key index the form names, unique as the table's first index string says.
  text.AddIndex("ID", "ID", TIndexOptions{ixPrimary, ixUnique});
  text.Open();
  const std::int64_t rows = RowsInFile(notes.File(), "vorn_text");
  text.First();
  const int first = text.FieldByName("ID")->AsInteger();
  text.Append();
  text.FieldByName("ID")->SetAsInteger(first);
  text.FieldByName("CODE")->SetAsString("9999");
  try {
    text.Post();
    ADD_FAILURE() << "a duplicate key was posted";
  } catch (const EKeyViolation& e) {
    EXPECT_EQ(e.Message(), "Дублирование записей.\r\nТаблица \"vorn_text\"");
    EXPECT_EQ(e.Dataset(), &text);
  }
  EXPECT_EQ(text.State(), dsInsert);
  EXPECT_EQ(text.ChangeCount(), 0);
  EXPECT_EQ(RowsInFile(notes.File(), "vorn_text"), rows);

  // Another key goes to the file.
  text.Cancel();
  const int id = PostNewNote(text);
  EXPECT_EQ(FileRows(notes.File(), "SELECT CODE FROM vorn_text WHERE ID = " + std::to_string(id)), Strings{"9999"});
}

TEST(WriteThrough, PostErrorsEndAsKeyViolationOrTheSilentAbort) {
  struct Case {
    std::function<void()> raise;
    bool keyViolation;
  };
  const Case cases[] = {
      {[] { throw EDBClient("Key violation", kKeyViolationCode); }, true},
      {[] { throw EDBClient("key violation", 1); }, false},
      {[] { throw EDatabaseError("Index: key violation."); }, true},
      {[] { throw EDatabaseError("Field 'ID' must have a value"); }, false},
  };
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->SetTableName("goods");
  for (const Case& c : cases) {
    TDataAction action = daFail;
    try {
      c.raise();
    } catch (EDatabaseError& e) {
      try {
        table->PostErrorHandler(table.get(), e, action);
        EXPECT_FALSE(c.keyViolation) << e.Message();
      } catch (const EKeyViolation& k) {
        EXPECT_TRUE(c.keyViolation) << e.Message();
        EXPECT_EQ(k.Message(), "Дублирование записей.\r\nТаблица \"goods\"");
      }
    }
    EXPECT_EQ(action, daAbort);
  }
  ObjectPtr<TClientDataSet> other = MakeObject<TClientDataSet>(nullptr);
  EXPECT_EQ(KeyViolationMessage(other.get()), "Дублирование записей.\r\nТаблица \"\"");
}

TEST(WriteThrough, ApplyingWhileEditingCountsThePendingRecordOnce) {
  Store store;
  ObjectPtr<TcdsTable> table = store.Table();
  table->Open();
  table->BeginUpdate();
  Store::Add(*table, 1, "C1", "Гвозди");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(2);
  table->ApplyIfChanged(-1);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->AppliedRecords(), 2);
  EXPECT_EQ(store.Count("goods"), 2);
  EXPECT_EQ(table->EndUpdate(), 2);
}

TEST(WriteThrough, AnAutoIncrementInsertRefreshesTheTableOnlyOnABdeConnectionOutsideBulk) {
  for (const char16_t* driver : {u"", u"BDE"}) {
    SCOPED_TRACE(WideToUtf8(driver));
    Store store(driver);
    ObjectPtr<TcdsTable> declared = MakeObject<TcdsTable>(nullptr);
    Store::Declare(*declared, "parts", {{"ID", ftAutoInc, 0}, {"NAME", ftString, 40}});
    ASSERT_EQ(store.host.Ask<IQAVTableList>()->RegisterTable(Arg(kStore), declared.get()), 0);
    ObjectPtr<TcdsTable> table = store.Table("prv_parts", "parts");
    int refreshes = 0;
    Strings events;
    table->AfterRefresh = [&](TDataSet*) {
      ++refreshes;
      events.push_back("refreshed");
    };
    table->AfterApplyPost = [&](TDataSet*) { events.push_back("applied"); };
    table->Open();
    table->Append();
    table->FieldByName("NAME")->SetAsString("деталь");
    table->Post();
    const int expected = driver[0] ? 1 : 0;
    EXPECT_EQ(refreshes, expected);
    EXPECT_EQ(events, (driver[0] ? Strings{"applied", "refreshed"} : Strings{"applied"}));
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
    table->BeginUpdate();
    table->Append();
    table->FieldByName("NAME")->SetAsString("ещё одна");
    table->Post();
    EXPECT_EQ(table->EndUpdate(), 1);
    EXPECT_EQ(refreshes, expected);
  }
}
