// A client in the host's process applies its change log to a database's
// application server in place (ILocalAppServer), and the host's steps and
// checks hold for it as for a delta: a bulk of inserts reaches the SQLite
// file, and a read-only database refuses every change back to the client.
#include <gtest/gtest.h>

#include "tests/host/module_side.h"
#include "tests/support/forwarding_appserver.h"

using namespace hostdb_test;

namespace {

const WideString kStore = u"Склад";

// The host serving a SQLite file of a goods table, and a client data set of
// its provider that reaches the database's server through a wrapper that
// passes ILocalAppServer on and counts the applies.
struct LocalStore {
  TestStore db{Engine::kSqlite};
  HostFixture host;
  ComPtr<TestAlias> alias;
  ForwardingAppServer* spy = nullptr;
  ComPtr<IAppServer> reached;
  ObjectPtr<TClientDataSet> client = MakeObject<TClientDataSet>(nullptr);

  explicit LocalStore(bool readOnly) {
    db.Exec("CREATE TABLE goods (ID INTEGER PRIMARY KEY, NAME NVARCHAR(40), PRICE DOUBLE)");
    db.Exec("INSERT INTO goods VALUES (1, 'первый', 1.5)");
    alias = db.Declare(host, kStore, readOnly);
    ComPtr<TestDataset> goods(NewObject<TestDataset>(u"goods", u"Товары"));
    goods->Field(u"ID", ftInteger, 0, true)->Field(u"NAME", ftWideString, 40)->Field(u"PRICE", ftFloat);
    goods->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique);
    EXPECT_EQ(host.Register(kStore, goods.get()), 0);
    const ComPtr<IUnknown> server =
        Adopt(host.Ask<IQAVServer2>()->CreateServerObject(StringToGUID(WideToUtf8(BStr::Take(alias->Get_ServerGUID())))));
    spy = NewObject<ForwardingAppServer>(server.Query<IAppServer>(), true);
    reached = ComPtr<IAppServer>(spy);
    client->SetAppServer(reached);
    client->SetProviderName("prv_goods");
    client->Open();
  }

  void Append(int id) {
    client->Append();
    client->FieldByName("ID")->SetAsInteger(id);
    client->FieldByName("NAME")->SetAsString("товар " + std::to_string(id));
    client->FieldByName("PRICE")->SetAsFloat(id * 0.25);
    client->Post();
  }
};

}  // namespace

TEST(LocalApply, ABulkOfInsertsReachesTheSqliteFileInPlace) {
  constexpr int kRows = 2000;
  LocalStore store(false);
  for (int id = 2; id <= kRows + 1; ++id) store.Append(id);
  EXPECT_EQ(store.client->ApplyUpdates(-1), 0);
  EXPECT_EQ(store.spy->changes, 1);
  EXPECT_EQ(store.spy->deltas, 0);
  EXPECT_EQ(store.client->ChangeCount(), 0);
  EXPECT_EQ(store.db.Value("SELECT COUNT(*) FROM goods"), std::to_string(kRows + 1));
  EXPECT_EQ(store.db.Value("SELECT NAME || '|' || PRICE FROM goods WHERE ID = 1234"), "товар 1234|308.5");
}

TEST(LocalApply, AReadOnlyDatabaseRefusesEveryChangeBackToTheClient) {
  LocalStore store(true);
  const String before = ReadWholeFile(store.db.File());
  store.Append(2);
  store.Append(3);
  ASSERT_TRUE(store.client->Locate("ID", OleVariant(std::int32_t(1)), {}));
  store.client->Edit();
  store.client->FieldByName("NAME")->SetAsString("другой");
  store.client->Post();
  std::vector<std::pair<String, std::int32_t>> seen;
  store.client->OnReconcileError = [&](TClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction&) {
    seen.emplace_back(e.Message(), e.ErrorCode());
  };

  EXPECT_EQ(store.client->ApplyUpdates(-1), 3);
  EXPECT_EQ(store.spy->changes, 1);
  EXPECT_EQ(store.spy->deltas, 0);
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [message, code] : seen) {
    EXPECT_NE(message.find("is open read-only"), String::npos) << message;
    EXPECT_EQ(code, SQLITE_READONLY);
  }
  EXPECT_EQ(store.client->ChangeCount(), 3);
  store.client.reset();
  EXPECT_EQ(ReadWholeFile(store.db.File()), before);
}
