// Connections to application servers: the connected state machine with its
// events, the data sets attached to a connection, connecting after loading,
// and the remote login dialog.
#include <gtest/gtest.h>

#include "platform/forms/class_registry.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"
#include "provider_fixture.h"

namespace {

struct Connection {
  ServedTable table{3};
  std::vector<std::string> journal;
  ObjectPtr<TestConnection> conn = MakeObject<TestConnection>(nullptr);

  Connection() {
    conn->target = table.appServer;
    conn->journal = &journal;
    conn->BeforeConnect = [this](TObject*) { journal.push_back("BeforeConnect"); };
    conn->AfterConnect = [this](TObject*) { journal.push_back("AfterConnect"); };
    conn->BeforeDisconnect = [this](TObject*) { journal.push_back("BeforeDisconnect"); };
    conn->AfterDisconnect = [this](TObject*) { journal.push_back("AfterDisconnect"); };
  }
  ObjectPtr<TClientDataSet> Client() {
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetRemoteServer(conn.get());
    ds->SetProviderName("items");
    return ds;
  }
};

const RegisteredClass testConnectionClass =
    ClassBuilder<TestConnection>("TTestRemoteServer", "TCustomRemoteServer").Register();

// An object that answers IDispatch but not IAppServer.
class PlainDispatch : public DispatchObject<TInterfacedObject> {};

}  // namespace

TEST(RemoteServer, ConnectingAndDisconnectingRunTheirStepsBetweenTheirEvents) {
  Connection c;
  EXPECT_FALSE(c.conn->Connected());
  EXPECT_TRUE(c.conn->AppServer().IsNull());
  c.conn->SetConnected(true);
  c.conn->SetConnected(true);  // the current state: nothing happens
  EXPECT_TRUE(c.conn->Connected());
  c.conn->SetConnected(false);
  c.conn->SetConnected(false);
  EXPECT_FALSE(c.conn->Connected());
  EXPECT_EQ(c.journal, (Strings{"BeforeConnect", "connect", "AfterConnect", "BeforeDisconnect", "disconnect",
                                "AfterDisconnect"}));
}

TEST(RemoteServer, AttachedDataSetsFetchThroughItAndForgetTheServerWhenItDisconnects) {
  Connection c;
  ObjectPtr<TClientDataSet> ds = c.Client();
  EXPECT_EQ(c.conn->DataSetCount(), 1);
  EXPECT_EQ(c.conn->DataSets(0), ds.get());
  ds->Open();  // connects for the purpose
  EXPECT_TRUE(c.conn->Connected());
  EXPECT_TRUE(ds->HasAppServer());

  c.conn->Close();
  EXPECT_FALSE(ds->HasAppServer());
  EXPECT_EQ(ds->RecordCount(), 3);  // the records stay

  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("again");
  ds->Post();
  EXPECT_EQ(ds->ApplyUpdates(-1), 0);  // connects again
  EXPECT_EQ(c.conn->connects, 2);
  EXPECT_EQ(c.table.source->Find({OleVariant(std::int32_t(1))}).at(1).AsString(), "again");

  ds.reset();
  EXPECT_EQ(c.conn->DataSetCount(), 0);
}

TEST(RemoteServer, ADataSetOutlivesItsConnection) {
  Connection c;
  ObjectPtr<TClientDataSet> ds = c.Client();
  ds->Open();
  c.conn.reset();
  EXPECT_EQ(ds->RemoteServer(), nullptr);
  EXPECT_FALSE(ds->HasAppServer());
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(RemoteServer, WhileLoadingConnectedOnlyMarksTheConnectionToConnectAfterwards) {
  Connection c;
  c.conn->BeginLoading();
  c.conn->SetConnected(true);
  EXPECT_FALSE(c.conn->Connected());
  EXPECT_TRUE(c.journal.empty());
  c.conn->EndReading();
  c.conn->Loaded();
  EXPECT_TRUE(c.conn->Connected());
  EXPECT_EQ(c.journal, (Strings{"BeforeConnect", "connect", "AfterConnect"}));
}

TEST(RemoteServer, GetServerAnswersIAppServerOrSaysWhyNot) {
  Connection c;
  EXPECT_EQ(c.conn->GetServer().get(), c.table.appServer.get());
  EXPECT_TRUE(c.conn->GetServerList().IsNull());

  ComPtr<IDispatch> plain(NewObject<PlainDispatch>());
  ObjectPtr<TestConnection> other = MakeObject<TestConnection>(nullptr);
  other->target = nullptr;
  EXPECT_THROW(other->GetServer(), EDatabaseError);  // connecting left nothing
  struct PlainConnection : TCustomRemoteServer {
    using TCustomRemoteServer::TCustomRemoteServer;
    ComPtr<IDispatch> held;
    void DoConnect() override { SetAppServer(OleVariant(held)); }
  };
  ObjectPtr<PlainConnection> wrongKind = MakeObject<PlainConnection>(nullptr);
  wrongKind->held = plain;
  EXPECT_THROW(wrongKind->GetServer(), EIntfCastError);
}

TEST(RemoteServer, TheLoginDialogHookAsksAndARefusalIsTheSilentAbort) {
  String user = "me", password;
  EXPECT_FALSE(RemoteLoginDialogInstalled());
  ShowRemoteLoginDialog(user, password);  // nothing installed: nothing asked
  EXPECT_EQ(user, "me");

  SetRemoteLoginDialog([](String& u, String& p) {
    u += "@host";
    p = "secret";
    return true;
  });
  ShowRemoteLoginDialog(user, password);
  EXPECT_EQ(user, "me@host");
  EXPECT_EQ(password, "secret");

  SetRemoteLoginDialog([](String&, String&) { return false; });
  EXPECT_THROW(ShowRemoteLoginDialog(user, password), EAbort);
  SetRemoteLoginDialog(nullptr);
  EXPECT_FALSE(RemoteLoginDialogInstalled());
}

TEST(RemoteServer, AConnectionReadFromAFormAsConnectedConnectsOnceTheFormIsRead) {
  ServedTable table(2);
  TestConnection::formTarget = table.appServer;
  ObjectPtr<TDataModule> module = MakeObject<TDataModule>(nullptr);
  ReadForm(*module, R"(
object module: TDataModule
  object conn: TTestRemoteServer
    Connected = True
    LoginPrompt = True
  end
end
)", "module");
  TestConnection::formTarget = nullptr;
  auto* conn = dynamic_cast<TestConnection*>(module->FindComponent("conn"));
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(conn->Connected());
  EXPECT_TRUE(conn->LoginPrompt());
  EXPECT_EQ(conn->connects, 1);
  EXPECT_EQ(conn->GetServer().get(), table.appServer.get());
}
