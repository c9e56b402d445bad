// The alias through the reference host: it receives its database's server
// GUID, connects by asking the host for the server object, and a client data
// set reads the notes through it. Also its face to the host (IQAVAlias), the
// binding to a host server, the DCOM fallback and reading from a form.
#include <gtest/gtest.h>

#include "data/QAVAlias.h"
#include "interfaces/qav_dbmanager.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"
#include "tests/data/connect_fixture.h"

using namespace connect_test;
using test_text::Arg;

namespace {

constexpr CLSID kLocalNotesClass = GUID::Literal("{5C0E7A31-0002-4A00-9000-000000000001}");
constexpr CLSID kNoSuchServer = GUID::Literal("{5C0E7A31-0002-4A00-9000-000000000002}");

ObjectPtr<TQAVAlias> NewAlias(const String& databasename = "Пояснения") {
  ObjectPtr<TQAVAlias> alias = MakeObject<TQAVAlias>(nullptr);
  alias->SetName("vorn_conn");
  alias->SetDatabasename(databasename);
  return alias;
}

IQAVAlias* AsHostSeesIt(TQAVAlias& alias) {
  ComPtr<IQAVAlias> intf;
  EXPECT_TRUE(Supports(static_cast<IUnknown*>(static_cast<TComponent*>(&alias)), intf));
  return intf.get();  // the alias does not count references
}

// A host server that counts what it was asked and creates what it is told.
class CountingServer : public Implements<TInterfacedObject, IQAVServer2> {
 public:
  std::function<ComPtr<IUnknown>()> create;
  int created = 0;
  VARIANT_BOOL HasServerObject(const GUID&) override { return VARIANT_TRUE; }
  IUnknown* CreateServerObject(const GUID&) override {
    ++created;
    return create ? create().Detach() : nullptr;
  }
};

TEST(AliasThroughHost, ReadsEveryNoteOfTheDatabaseThroughTheHostsServer) {
  NotesOverHost notes;
  ObjectPtr<TQAVAlias> alias = NewAlias();
  notes.Declare(AsHostSeesIt(*alias));
  GUID guid;
  ASSERT_TRUE(GUID::TryParse(alias->ServerGUID(), guid)) << alias->ServerGUID();
  ASSERT_TRUE(notes.Host().Databases().FindByServerGUID(guid));
  EXPECT_EQ(notes.Host().Databases().FindByServerGUID(guid)->Name(), kNotes);

  alias->SetServer(notes.Server2().get());
  EXPECT_TRUE(alias->DBManager());
  EXPECT_TRUE(alias->LoadFromFile());
  EXPECT_FALSE(alias->Connected());

  ObjectPtr<TClientDataSet> ds = NotesClient(alias.get());
  ds->Open();
  EXPECT_TRUE(alias->Connected());
  const Strings rows = NotesRows(notes.File());
  ASSERT_GT(rows.size(), 10u);
  EXPECT_EQ(NotesRows(*ds), rows);
  ASSERT_TRUE(alias->Driver());
  EXPECT_EQ(BStr::Take(alias->Driver()->DriverTypeName()), WideString(kHostDriverTypeName));
  // The database manager is the host's own, and knows the database.
  EXPECT_EQ(DBManagerRef(alias->DBManager()).Get_DatabaseName(0), kNotes);

  ds.reset();
  alias->SetConnected(false);
  EXPECT_FALSE(alias->Driver());
  EXPECT_TRUE(notes.FileUnchanged());
}

TEST(AliasThroughHost, AnUnknownServerGUIDFailsAtOnceWithTheHostsReason) {
  NotesOverHost notes;
  ObjectPtr<TQAVAlias> alias = NewAlias();
  notes.Declare(AsHostSeesIt(*alias));
  alias->SetServer(notes.Server2().get());
  alias->SetServerGUID(GUIDToString(kNoSuchServer));
  SetErrorMessage("an older failure");

  ObjectPtr<TClientDataSet> ds = NotesClient(alias.get());
  const String message = MessageOf<EDatabaseError>([&] { ds->Open(); });
  EXPECT_NE(message.find("«Пояснения»"), String::npos) << message;
  EXPECT_NE(message.find("The host has no server object of class " + GUIDToString(kNoSuchServer)), String::npos)
      << message;
  EXPECT_EQ(message.find("older"), String::npos) << message;
  EXPECT_FALSE(alias->Connected());
  EXPECT_FALSE(ds->Active());
}

TEST(AliasThroughHost, AHostThatGivesNoReasonIsSaidToGiveNone) {
  ObjectPtr<TQAVAlias> alias = NewAlias();
  ComPtr<CountingServer> host(NewObject<CountingServer>());
  alias->SetServer(host.get());
  alias->SetServerGUID(GUIDToString(kNoSuchServer));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { alias->SetConnected(true); }),
            "Хост не создал сервер базы данных «Пояснения» " + GUIDToString(kNoSuchServer) + ": причина не сообщена");
}

TEST(AliasThroughHost, WithoutAGUIDOrWithAnObjectWithoutIDispatchItStaysUnconnected) {
  ObjectPtr<TQAVAlias> alias = NewAlias();
  ComPtr<CountingServer> host(NewObject<CountingServer>());
  host->create = [] { return ComPtr<IUnknown>(static_cast<IUnknown*>(NewObject<TInterfacedObject>())); };
  alias->SetServer(host.get());
  // The COM connection's check comes first: nothing names a server.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { alias->SetConnected(true); }),
            "Cannot connect, vorn_conn must contain a valid ServerName or ServerGUID");
  EXPECT_EQ(host->created, 0);
  // Zero in the first three groups passes that check, yet reads as no GUID
  // at all, which the host path refuses.
  alias->SetServerGUID("{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(MessageOf<EConvertError>([&] { alias->SetConnected(true); }), "'' is not a valid GUID value");
  EXPECT_EQ(host->created, 0);

  alias->SetServerGUID(GUIDToString(kNoSuchServer));
  EXPECT_EQ(MessageOf<EIntfCastError>([&] { alias->SetConnected(true); }), "Interface not supported");
  EXPECT_EQ(host->created, 1);
  EXPECT_FALSE(alias->Connected());
}

TEST(AliasThroughHost, WithoutLoadFromFileItConnectsLikeTheDCOMConnection) {
  NotesOverHost notes;
  ObjectPtr<TQAVAlias> alias = NewAlias();
  notes.Declare(AsHostSeesIt(*alias));
  const GUID hostGUID = StringToGUID(alias->ServerGUID());
  ClassRegistration registered(kLocalNotesClass, [&] { return LateBoundOnly(notes.NewAppServer(hostGUID)); });
  ComPtr<CountingServer> host(NewObject<CountingServer>());
  alias->SetServer(host.get());
  alias->SetLoadFromFile(false);
  alias->SetServerGUID(GUIDToString(kLocalNotesClass));

  ObjectPtr<TClientDataSet> ds = NotesClient(alias.get());
  ds->Open();
  EXPECT_EQ(host->created, 0);
  EXPECT_EQ(NotesRows(*ds), NotesRows(notes.File()));
  // The wrapper of a late-bound server answers no driver.
  EXPECT_FALSE(alias->Driver());
}

// ---- IQAVAlias and the binding ----------------------------------------------------

TEST(AliasInterface, ANewAliasShowsItsNameAndNothingElse) {
  ObjectPtr<TQAVAlias> alias = NewAlias();
  IQAVAlias* intf = AsHostSeesIt(*alias);
  EXPECT_TRUE(alias->LoadFromFile());
  EXPECT_FALSE(alias->Server());
  EXPECT_FALSE(alias->DBManager());
  EXPECT_FALSE(alias->LoginPrompt());
  EXPECT_EQ(BStr::Take(intf->Get_ServerGUID()), u"");
  EXPECT_EQ(BStr::Take(intf->Get_Desc()), u"");
  EXPECT_EQ(BStr::Take(intf->Get_Name()), u"Пояснения");
  EXPECT_EQ(BStr::Take(intf->get_DriverType()), u"");

  EXPECT_EQ(intf->Set_Desc(Arg(u"Описание")), S_OK);
  EXPECT_EQ(BStr::Take(intf->Get_Desc()), u"");
  EXPECT_EQ(intf->Set_Name(Arg(u"abc")), S_OK);
  EXPECT_EQ(alias->Databasename(), "abc");
  EXPECT_EQ(BStr::Take(intf->Get_Name()), u"abc");
  alias->SetDriverType("SQLITE");
  EXPECT_EQ(BStr::Take(intf->get_DriverType()), u"SQLITE");
}

TEST(AliasInterface, SetServerGUIDReportsABadTextAsAFailureCode) {
  ClassRegistration registered(kLocalNotesClass, PlainDispatch, "Connect.AliasNotes");
  ObjectPtr<TQAVAlias> alias = NewAlias();
  alias->SetLoadFromFile(false);
  IQAVAlias* intf = AsHostSeesIt(*alias);
  const WideString valid = Utf8ToWide(GUIDToString(kLocalNotesClass));
  ASSERT_EQ(intf->Set_ServerGUID(Arg(valid)), S_OK);
  EXPECT_EQ(alias->ServerName(), "Connect.AliasNotes");
  alias->SetConnected(true);
  ASSERT_TRUE(alias->Connected());

  for (const WideString bad : {u"xyz", u"{5C0E7A31-0002-4A00-9000-00000000000}", u"5C0E7A31-0002-4A00-9000-000000000001"}) {
    alias->SetConnected(true);
    const HRESULT hr = intf->Set_ServerGUID(Arg(bad));
    EXPECT_TRUE(FAILED(hr)) << WideToUtf8(bad);
    const RecordedError error = TakeRecordedError();
    EXPECT_EQ(error.description, "'" + WideToUtf8(bad) + "' is not a valid GUID value");
    EXPECT_EQ(error.iid, IQAVAlias::IID);
    // Disconnected first; the GUID stays what it was.
    EXPECT_FALSE(alias->Connected());
    EXPECT_EQ(BStr::Take(intf->Get_ServerGUID()), valid);
  }

  // A valid GUID while connected disconnects; the empty text clears it and keeps the name.
  alias->SetConnected(true);
  EXPECT_EQ(intf->Set_ServerGUID(Arg(valid)), S_OK);
  EXPECT_FALSE(alias->Connected());
  EXPECT_EQ(intf->Set_ServerGUID(Arg(u"")), S_OK);
  EXPECT_EQ(BStr::Take(intf->Get_ServerGUID()), u"");
  EXPECT_EQ(alias->ServerName(), "Connect.AliasNotes");
}

TEST(AliasBinding, TheDatabaseManagerComesWithTheServerAndGoesWithIt) {
  HostFixture host;
  ObjectPtr<TQAVAlias> alias = NewAlias();
  alias->SetServer(host.Ask<IQAVServer2>().get());
  EXPECT_TRUE(alias->Server());
  EXPECT_EQ(alias->DBManager().get(), host.Ask<IDBManager2>().get());

  ComPtr<CountingServer> bare(NewObject<CountingServer>());
  alias->SetServer(bare.get());
  EXPECT_EQ(alias->Server().get(), static_cast<IQAVServer2*>(bare.get()));
  EXPECT_FALSE(alias->DBManager());

  alias->SetServer(host.Ask<IQAVServer2>().get());
  alias->SetServer(nullptr);
  EXPECT_FALSE(alias->Server());
  EXPECT_FALSE(alias->DBManager());
  EXPECT_EQ(bare->RefCount(), 1u);
}

TEST(AliasForm, AFormSetsTheAliasAndItsConnectionProperties) {
  ObjectPtr<TDataModule> module = MakeObject<TDataModule>(nullptr);
  ReadForm(*module,
           "object dm: TDataModule\n"
           "  object vorn_conn: TQAVAlias\n"
           "    LoginPrompt = False\n"
           "    ServerGUID = '{5C0E7A31-0002-4A00-9000-000000000002}'\n"
           "    ComputerName = 'beta'\n"
           "    LoadFromFile = True\n"
           "    DriverType = 'SQLITE'\n"
           "    Databasename = 'Пояснения'\n"
           "  end\n"
           "end\n",
           "dm");
  auto* alias = dynamic_cast<TQAVAlias*>(module->FindComponent("vorn_conn"));
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->ServerGUID(), GUIDToString(kNoSuchServer));
  EXPECT_EQ(alias->ComputerName(), "beta");
  EXPECT_TRUE(alias->LoadFromFile());
  EXPECT_EQ(alias->DriverType(), "SQLITE");
  EXPECT_EQ(alias->Databasename(), "Пояснения");
  EXPECT_FALSE(alias->Connected());
}

}  // namespace
