// A delta's commit reported as it happened, through a database's
// application server as the module's tables reach it: applied exactly when
// the rows were committed, refused when nothing was, and "not known" when
// nobody can tell, with XACT_E_INDOUBT, so that no client applies again
// blindly what may be in already. On SQLite a VFS shim fails a step before,
// at and after the commit point; on PostgreSQL a proxy loses the answer to
// the COMMIT before or after the server committed, and a deferred trigger
// refuses it.
#include <gtest/gtest.h>

#include <functional>

#include "host/db/host_appserver.h"
#include "host/db/sqlite_database.h"
#include "platform/com/error_info.h"
#include "tests/host/module_side.h"
#include "tests/support/faulty_vfs.h"
#include "tests/support/lossy_pg_proxy.h"

using namespace hostdb_test;
using sqlite_test::FaultyVfs;
using pg_test::LossyProxy;

namespace {

const WideString kStore = u"Склад";

// The host serving a database's goods (ID, NAME), and a client table of them.
struct ServedGoods {
  HostFixture host;
  ObjectPtr<HostConnection> connection;
  ObjectPtr<TClientDataSet> goods;

  explicit ServedGoods(const std::function<ComPtr<TestAlias>(HostFixture&)>& declare) {
    ComPtr<TestAlias> alias = declare(host);
    ComPtr<TestDataset> description(NewObject<TestDataset>(u"goods", u"Товары"));
    description->Field(u"ID", ftInteger, 0, true)
        ->Field(u"NAME", ftWideString, 60)
        ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique);
    EXPECT_EQ(host.Register(kStore, description.get()), 0) << host.Databases().Refusals().back().reason;
    connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
    goods = connection->Client(u"prv_goods");
    goods->Open();
  }
  ~ServedGoods() {
    goods.reset();
    connection.reset();
  }
};

// What ApplyUpdates said of a delta: applied, or its failure's message and code.
struct Report {
  bool applied = false;
  String message;
  HRESULT code = S_OK;
  int changesLeft = 0;
};

Report ApplyNewRow(TClientDataSet& goods, int id) {
  goods.Append();
  goods.FieldByName("ID")->SetAsInteger(id);
  goods.FieldByName("NAME")->SetAsString("new");
  goods.Post();
  Report report;
  try {
    report.applied = goods.ApplyUpdates(-1) == 0;
  } catch (const EOleException& e) {
    report.message = e.Message();
    report.code = e.ErrorCode();
  }
  report.changesLeft = goods.ChangeCount();
  return report;
}

const char kInDoubtAdvice[] = ". Read the rows again before applying them again";

// That the delta was applied when `failure` is empty; otherwise that it
// failed with `code` and a message that begins with `failure`, its change
// still in the client's log.
void ExpectReported(const Report& report, const String& failure, HRESULT code) {
  if (failure.empty()) {
    EXPECT_TRUE(report.applied) << report.message;
    EXPECT_EQ(report.changesLeft, 0);
    return;
  }
  EXPECT_FALSE(report.applied);
  EXPECT_EQ(report.code, code);
  EXPECT_EQ(report.changesLeft, 1);
  EXPECT_EQ(report.message.rfind(failure, 0), 0u) << report.message;
}

}  // namespace

TEST(CommitOnSQLite, AFailureBeforeAtOrAfterTheCommitPointIsReportedAsWhatHappened) {
  struct Case {
    const char* what;
    FaultyVfs::Fault fault;
    bool committed;
    const char* message;  // after "...the database FILE"; empty: applied
    HRESULT code;
  } cases[] = {
      {"the journal's sync", FaultyVfs::Fault::kJournalSync, false, ": disk I/O error", E_UNEXPECTED},
      {"the unlock after the journal's deletion", FaultyVfs::Fault::kUnlockAfterCommit, true, "", S_OK},
      {"the journal's deletion", FaultyVfs::Fault::kJournalDeletion, true, ": disk I/O error at the commit",
       XACT_E_INDOUBT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyVfs vfs;
    ScratchDir dir;
    const String file = dir / "store.db3";
    RawDatabase(file).Exec("CREATE TABLE goods (ID INTEGER PRIMARY KEY, NAME NVARCHAR(60))");
    ServedGoods served([&](HostFixture& host) { return host.DeclareDatabase(kStore, file, false); });

    vfs.Arm(c.fault);
    const Report report = ApplyNewRow(*served.goods, 7);
    EXPECT_TRUE(vfs.Fired());
    EXPECT_EQ(RawDatabase(file).Value("SELECT count(*) FROM goods"), c.committed ? "1" : "0");
    const String failure = !*c.message ? String()
                           : c.code == XACT_E_INDOUBT
                               ? "It is not known whether the changes to table goods were committed to the database " +
                                     file + c.message + kInDoubtAdvice
                               : "The changes to table goods were not committed to the database " + file + c.message;
    ExpectReported(report, failure, c.code);
    EXPECT_EQ(report.message, failure);
    if (c.code != E_UNEXPECTED) continue;
    // Nothing was committed: the same changes apply once.
    EXPECT_EQ(served.goods->ApplyUpdates(-1), 0);
    EXPECT_EQ(RawDatabase(file).Value("SELECT count(*) FROM goods"), "1");
  }
}

TEST(CommitOnSQLite, ABusyCommitCommitsNothingAndTheChangesApplyOnceTheLockIsGone) {
  ScratchDir dir;
  const String file = dir / "store.db3";
  RawDatabase(file).Exec("CREATE TABLE goods (ID INTEGER PRIMARY KEY, NAME NVARCHAR(60))");
  ServedGoods served([&](HostFixture& host) { return host.DeclareDatabase(kStore, file, false); });
  sqlite3_busy_timeout(served.host.Databases().FindDatabase(kStore)->SqliteConnection()->Handle(), 20);
  // Another program reads the file in a transaction: the host's commit cannot take it.
  RawDatabase reader(file);
  reader.Exec("BEGIN");
  EXPECT_EQ(reader.Value("SELECT count(*) FROM goods"), "0");

  const Report report = ApplyNewRow(*served.goods, 7);
  const String failure = "The changes to table goods were not committed to the database " + file +
                         ": it is locked by another connection (database is locked)";
  ExpectReported(report, failure, E_UNEXPECTED);
  EXPECT_EQ(report.message, failure);
  EXPECT_FALSE(served.host.Manager().InTransaction(kStore));
  reader.Exec("ROLLBACK");
  EXPECT_EQ(RawDatabase(file).Value("SELECT count(*) FROM goods"), "0");

  EXPECT_EQ(served.goods->ApplyUpdates(-1), 0);
  EXPECT_EQ(RawDatabase(file).Value("SELECT count(*) FROM goods"), "1");
}

TEST(CommitOnPostgreSQL, ACommitWhoseAnswerIsLostIsSettledByAskingTheServerAnew) {
  struct Case {
    const char* what;
    LossyProxy::Loss loss;
    bool refuseAfter;
    bool committed;
    const char* says;  // empty: applied
    HRESULT code;
  } cases[] = {
      {"the COMMIT never reached the server", LossyProxy::Loss::kCommitUnsent, false, false,
       "The changes to table goods were not committed to the database Склад (", E_UNEXPECTED},
      {"the server committed and its answer was lost", LossyProxy::Loss::kCommitAnswer, false, true, "", S_OK},
      {"the answer was lost and nobody can ask", LossyProxy::Loss::kCommitAnswer, true, true,
       "It is not known whether the changes to table goods were committed to the database Склад (", XACT_E_INDOUBT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pg_test::ScratchDatabase db;
    pg_test::RawPg raw(db.Conninfo());
    raw.Exec("CREATE TABLE goods (id integer PRIMARY KEY, name varchar(60))");
    LossyProxy proxy(pg_test::ServerConninfo());
    ServedGoods served([&](HostFixture& host) { return host.DeclarePostgres(kStore, proxy.Through(db.Conninfo()), false); });

    proxy.LoseNextCommit(c.loss, c.refuseAfter);
    const Report report = ApplyNewRow(*served.goods, 7);
    EXPECT_TRUE(proxy.Lost());
    EXPECT_EQ(raw.Value("SELECT count(*) FROM goods"), c.committed ? "1" : "0");
    ExpectReported(report, c.says, c.code);
    if (report.applied) continue;
    EXPECT_NE(report.message.find("the connection was lost at the commit (server closed the connection unexpectedly"),
              String::npos)
        << report.message;
    if (c.code == XACT_E_INDOUBT) {
      EXPECT_NE(report.message.find("the server could not be asked how it ended"), String::npos) << report.message;
      EXPECT_TRUE(report.message.ends_with(kInDoubtAdvice)) << report.message;
      continue;
    }
    // Nothing was committed: the same changes apply once.
    EXPECT_EQ(served.goods->ApplyUpdates(-1), 0);
    EXPECT_EQ(raw.Value("SELECT count(*) FROM goods"), "1");
  }
}

TEST(CommitOnPostgreSQL, ACommitThatTheServerRefusesCommitsNothing) {
  pg_test::ScratchDatabase db;
  pg_test::RawPg raw(db.Conninfo());
  raw.Exec("CREATE TABLE goods (id integer PRIMARY KEY, name varchar(60))");
  // A check that runs at the commit, as deferred constraints do.
  raw.Exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
           "$$BEGIN RAISE EXCEPTION 'goods are counted at night'; END$$");
  raw.Exec("CREATE CONSTRAINT TRIGGER goods_counted AFTER INSERT ON goods DEFERRABLE INITIALLY DEFERRED "
           "FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
  ServedGoods served([&](HostFixture& host) { return host.DeclarePostgres(kStore, db.Conninfo(), false); });

  const Report report = ApplyNewRow(*served.goods, 7);
  ExpectReported(report, "The changes to table goods were not committed to the database Склад (", E_UNEXPECTED);
  EXPECT_TRUE(report.message.ends_with("): goods are counted at night")) << report.message;
  EXPECT_EQ(raw.Value("SELECT count(*) FROM goods"), "0");

  raw.Exec("DROP TRIGGER goods_counted ON goods");
  EXPECT_EQ(served.goods->ApplyUpdates(-1), 0);
  EXPECT_EQ(raw.Value("SELECT count(*) FROM goods"), "1");
}

TEST(CommitOnSQLite, TheDatabaseManagersCommitIsReportedAlikeAndABusyOneKeepsItsTransaction) {
  FaultyVfs vfs;
  ScratchDir dir;
  const String file = dir / "store.db3";
  RawDatabase(file).Exec("CREATE TABLE goods (ID INTEGER PRIMARY KEY, NAME NVARCHAR(60))");
  ServedGoods served([&](HostFixture& host) { return host.DeclareDatabase(kStore, file, false); });
  sqlite3_busy_timeout(served.host.Databases().FindDatabase(kStore)->SqliteConnection()->Handle(), 20);
  const DBManagerRef manager = served.host.Manager();
  auto insert = [&](int id) {
    ASSERT_EQ(manager.StartTransaction(kStore), S_OK);
    EXPECT_EQ(manager.ExecSQL(kStore, Utf8ToWide("INSERT INTO goods VALUES (" + std::to_string(id) + ", 'x')"), nullptr,
                              false),
              1);
  };

  insert(1);
  RawDatabase reader(file);
  reader.Exec("BEGIN");
  EXPECT_EQ(reader.Value("SELECT count(*) FROM goods"), "0");
  EXPECT_EQ(manager.Commit(kStore), E_FAIL);
  EXPECT_EQ(TakeErrorMessage(), "The changes were not committed to the database " + file +
                                    ": it is locked by another connection (database is locked)");
  // Busy, the transaction stays: once the other reader is done, it commits.
  EXPECT_TRUE(manager.InTransaction(kStore));
  reader.Exec("ROLLBACK");
  EXPECT_EQ(manager.Commit(kStore), S_OK);
  EXPECT_EQ(RawDatabase(file).Value("SELECT count(*) FROM goods"), "1");

  insert(2);
  vfs.Arm(FaultyVfs::Fault::kJournalDeletion);
  EXPECT_EQ(manager.Commit(kStore), XACT_E_INDOUBT);
  EXPECT_EQ(TakeErrorMessage(), "It is not known whether the changes were committed to the database " + file +
                                    ": disk I/O error at the commit" + kInDoubtAdvice);
  EXPECT_FALSE(manager.InTransaction(kStore));
  EXPECT_EQ(RawDatabase(file).Value("SELECT count(*) FROM goods"), "2");
}
