// The connection components: server identity, local creation through the
// registry stand-in, the late-bound wrapper and its error convention, remote
// creation through an object broker, the login prompt and the list of
// registered application servers.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "data/qavmconnect.h"
#include "platform/com/categories.h"
#include "platform/com/dispatch_object.h"
#include "platform/forms/class_registry.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"
#include "tests/data/connect_fixture.h"

using namespace connect_test;

namespace {

// The registry is process-wide: every test uses class identifiers of its own.
constexpr CLSID kPlainClass = GUID::Literal("{5C0E7A31-0001-4A00-9000-000000000001}");
constexpr CLSID kNotesClass = GUID::Literal("{5C0E7A31-0001-4A00-9000-000000000002}");
constexpr CLSID kLateNotesClass = GUID::Literal("{5C0E7A31-0001-4A00-9000-000000000003}");
constexpr CLSID kUnregisteredClass = GUID::Literal("{5C0E7A31-0001-4A00-9000-000000000004}");
constexpr CLSID kListedClass = GUID::Literal("{5C0E7A31-0001-4A00-9000-000000000005}");

ObjectPtr<TQAVDCOMConnection> NewConnection(const String& name = "conn") {
  ObjectPtr<TQAVDCOMConnection> c = MakeObject<TQAVDCOMConnection>(nullptr);
  c->SetName(name);
  return c;
}

// The notes database served by the host, and its server GUID there.
struct ServedNotes {
  NotesOverHost notes;
  ComPtr<TestAlias> alias = ComPtr<TestAlias>(NewObject<TestAlias>(kNotes));
  GUID guid;
  ServedNotes() {
    notes.Declare(alias.get());
    guid = StringToGUID(WideToUtf8(BStr::Take(alias->Get_ServerGUID())));
  }
  ComPtr<IUnknown> NewServer() { return notes.NewAppServer(guid); }
};

// ---- Identity ------------------------------------------------------------------

TEST(ConnectionIdentity, ServerGUIDReadsBackBracedUpperCaseOrEmpty) {
  struct Case {
    String written, readBack;
    GUID resolved;
  };
  const Case cases[] = {
      {"{00020400-0000-0000-c000-000000000046}", "{00020400-0000-0000-C000-000000000046}",
       GUID::Literal("{00020400-0000-0000-C000-000000000046}")},
      // First three groups zero: reads empty, yet counts as set.
      {"{00000000-0000-0000-0000-000000000001}", "", GUID::Literal("{00000000-0000-0000-0000-000000000001}")},
      {"{00000001-0000-0000-0000-000000000000}", "{00000001-0000-0000-0000-000000000000}",
       GUID::Literal("{00000001-0000-0000-0000-000000000000}")},
  };
  for (const Case& c : cases) {
    auto conn = NewConnection();
    conn->SetServerGUID(c.written);
    EXPECT_EQ(conn->ServerGUID(), c.readBack) << c.written;
    EXPECT_EQ(conn->ResolveServerCLSID(), c.resolved) << c.written;
  }
}

TEST(ConnectionIdentity, EmptyGUIDClearsItAndKeepsTheName) {
  auto conn = NewConnection();
  conn->SetServerName("Some.Server");
  conn->SetServerGUID("{00020400-0000-0000-C000-000000000046}");
  conn->SetServerGUID("");
  EXPECT_EQ(conn->ServerGUID(), "");
  EXPECT_EQ(conn->ServerName(), "Some.Server");
}

TEST(ConnectionIdentity, BadGUIDTextsAreRefusedAndChangeNothing) {
  const String bad[] = {"abc",
                        "00020400-0000-0000-C000-000000000046",
                        "{00020400-0000-0000-C000-00000000004}",
                        "{00020400-0000-0000-C000-00000000004G}",
                        "{00020400-0000-0000-C000-0000000000460}",
                        "(00020400-0000-0000-C000-000000000046)",
                        " {00020400-0000-0000-C000-000000000046}"};
  for (const String& text : bad) {
    auto conn = NewConnection();
    conn->SetServerGUID("{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(MessageOf<EConvertError>([&] { conn->SetServerGUID(text); }), "'" + text + "' is not a valid GUID value");
    EXPECT_EQ(conn->ServerGUID(), "{00020400-0000-0000-C000-000000000046}") << text;
  }
}

TEST(ConnectionIdentity, GUIDAndProgIDFollowEachOtherThroughTheRegistry) {
  ClassRegistration registered(kPlainClass, PlainDispatch, "Connect.Plain");
  auto conn = NewConnection();
  conn->SetServerGUID(GUIDToString(kPlainClass));
  EXPECT_EQ(conn->ServerName(), "Connect.Plain");

  auto byName = NewConnection();
  byName->SetServerName("Connect.Plain");
  EXPECT_EQ(byName->ServerGUID(), GUIDToString(kPlainClass));
  byName->SetServerName("Connect.Nobody");
  EXPECT_EQ(byName->ServerGUID(), "");
  EXPECT_EQ(byName->ServerName(), "Connect.Nobody");
  // A class without a ProgID leaves the name as it was.
  byName->SetServerGUID(GUIDToString(kUnregisteredClass));
  EXPECT_EQ(byName->ServerName(), "Connect.Nobody");
}

TEST(ConnectionIdentity, WritesDisconnectExceptWhileLoading) {
  ClassRegistration registered(kPlainClass, PlainDispatch, "Connect.Plain");
  auto conn = NewConnection();
  conn->SetServerName("Connect.Plain");
  conn->SetConnected(true);
  ASSERT_TRUE(conn->Connected());
  // The current name again neither disconnects nor looks anything up.
  conn->SetServerName("Connect.Plain");
  EXPECT_TRUE(conn->Connected());

  conn->BeginLoading();
  conn->SetServerGUID(GUIDToString(kPlainClass));
  EXPECT_TRUE(conn->Connected());
  conn->SetServerName("Connect.Other");
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(conn->ServerGUID(), GUIDToString(kPlainClass));  // only the name while loading
  // The computer name has no such exception.
  conn->SetComputerName("far-away");
  EXPECT_FALSE(conn->Connected());
  conn->EndReading();
  conn->Loaded();

  conn->SetComputerName("");
  conn->SetServerName("Connect.Plain");
  conn->SetConnected(true);
  conn->SetServerGUID(GUIDToString(kPlainClass));
  EXPECT_FALSE(conn->Connected());
}

TEST(ConnectionIdentity, ConnectingWithoutGUIDOrNameNamesTheComponent) {
  auto conn = NewConnection("notes_conn");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { conn->SetConnected(true); }),
            "Cannot connect, notes_conn must contain a valid ServerName or ServerGUID");
  EXPECT_FALSE(conn->Connected());
  // An unknown ProgID fails with the registry's error.
  conn->SetServerName("Connect.Nobody");
  EXPECT_EQ(MessageOf<EOleSysError>([&] { conn->SetConnected(true); }), "Invalid class string");
}

// ---- Local creation and the late-bound wrapper ------------------------------------

TEST(COMConnection, ALocalServerWithIAppServerIsHandedOutItself) {
  ServedNotes served;
  ComPtr<IUnknown> made;
  ClassRegistration registered(kNotesClass, [&] { return made = served.NewServer(); });
  ObjectPtr<TQAVCOMConnection> conn = MakeObject<TQAVCOMConnection>(nullptr);
  conn->SetServerGUID(GUIDToString(kNotesClass));

  const ComPtr<IAppServer> server = conn->GetServer();
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(server.get(), made.Query<IAppServer>().get());
  ObjectPtr<TClientDataSet> ds = NotesClient(conn.get());
  ds->Open();
  EXPECT_EQ(NotesRows(*ds), NotesRows(served.notes.File()));
}

TEST(COMConnection, ALateBoundServerIsWrappedAndReadsTheSameRows) {
  ServedNotes served;
  ClassRegistration registered(kLateNotesClass, [&] { return LateBoundOnly(served.NewServer()); },
                              "Connect.LateNotes");
  ObjectPtr<TQAVCOMConnection> conn = MakeObject<TQAVCOMConnection>(nullptr);
  conn->SetServerName("Connect.LateNotes");

  const ComPtr<IAppServer> server = conn->GetServer();
  ComPtr<ISupportErrorInfo> errors;
  ASSERT_TRUE(Supports(server, errors)) << "not the wrapper";
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IAppServer::IID), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::IID), S_FALSE);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQAVAlias::IID), S_FALSE);

  ObjectPtr<TClientDataSet> ds = NotesClient(conn.get());
  ds->Open();
  const Strings rows = NotesRows(served.notes.File());
  ASSERT_GT(rows.size(), 10u);
  EXPECT_EQ(NotesRows(*ds), rows);
  OleVariant names;
  ASSERT_EQ(AppServerCall::GetProviderNames(server.get(), names), S_OK);
  EXPECT_EQ(VarToStr(names.GetElement(0)), kNotesProvider);
  EXPECT_TRUE(served.notes.FileUnchanged());
}

TEST(COMConnection, AFailedLocalCreationKeepsItsCodeAndNamesTheClass) {
  ObjectPtr<TQAVCOMConnection> conn = MakeObject<TQAVCOMConnection>(nullptr);
  conn->SetServerGUID(GUIDToString(kUnregisteredClass));
  try {
    conn->SetConnected(true);
    FAIL() << "connected";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.Message(), "Class not registered, ClassID: " + GUIDToString(kUnregisteredClass));
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
  }
  EXPECT_FALSE(conn->Connected());
}

TEST(COMConnection, AServerWithoutIDispatchIsRefused) {
  ClassRegistration registered(kPlainClass, [] {
    return ComPtr<IUnknown>(static_cast<IUnknown*>(NewObject<TInterfacedObject>()));
  });
  ObjectPtr<TQAVCOMConnection> conn = MakeObject<TQAVCOMConnection>(nullptr);
  conn->SetServerGUID(GUIDToString(kPlainClass));
  EXPECT_EQ(MessageOf<EIntfCastError>([&] { conn->SetConnected(true); }), "Interface not supported");
  EXPECT_FALSE(conn->Connected());
}

// A late-bound server whose every call ends as `fail` decides, after
// noting which member was called with how many arguments.
class ScriptedDispatch : public Implements<TInterfacedObject, IDispatch> {
 public:
  std::function<HRESULT(EXCEPINFO*)> fail;
  DISPID lastMember = 0;
  std::uint32_t lastArgCount = 0;
  // The array of the last call's array argument and the storage its
  // by-reference variant pointed at, as they arrived.
  SAFEARRAY* lastArray = nullptr;
  VARIANT* lastVariantRef = nullptr;

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT*) override {
    if (result) VariantInit(result);
    lastMember = member;
    lastArgCount = params ? params->cArgs : 0;
    for (UINT i = 0; i < lastArgCount; ++i) {
      const VARIANT& arg = params->rgvarg[i];
      if (arg.vt & VT_ARRAY) lastArray = arg.parray;
      if (arg.vt == (VT_BYREF | VT_VARIANT)) lastVariantRef = arg.pvarVal;
    }
    if (fail) return fail(excepInfo);
    if (result) *result = ToVARIANT(OleVariant(member));
    return S_OK;
  }
};

// The seven operations of IAppServer in interface order, each called on
// `server` with arguments of the right kinds; results land in `result`,
// which the caller takes (TakeResult) before the next call.
struct SevenCalls {
  std::int32_t count = 0;
  OwnedVariant owner, params;
  VARIANT result;
  const BStr provider{WideString(u"p")};
  const OwnedVariant null{OleVariant::Null()}, one{OleVariant(1)};
  std::vector<std::function<HRESULT()>> calls;
  explicit SevenCalls(IAppServer& server) {
    VariantInit(&result);
    BSTR p = provider.get();
    calls = {
        [&, p] { return server.AS_ApplyUpdates(p, null.get(), -1, &count, owner.inout(), &result); },
        [&, p] { return server.AS_GetRecords(p, -1, &count, 0, nullptr, params.inout(), owner.inout(), &result); },
        [&, p] { return server.AS_DataRequest(p, one.get(), &result); },
        [&] { return server.AS_GetProviderNames(&result); },
        [&, p] { return server.AS_GetParams(p, owner.inout(), &result); },
        [&, p] { return server.AS_RowRequest(p, null.get(), 0, owner.inout(), &result); },
        [&, p] { return server.AS_Execute(p, nullptr, params.inout(), owner.inout()); },
    };
  }
  ~SevenCalls() { VariantClear(&result); }
  OleVariant TakeResult() {
    const VARIANT r = result;
    VariantInit(&result);
    return OwnedVariant::Take(r);
  }
};

TEST(DispatchAppServer, EachOperationIsItsDispatchIdentifierWithItsArguments) {
  ComPtr<ScriptedDispatch> inner(NewObject<ScriptedDispatch>());
  ComPtr<IAppServer> server(NewObject<TQAVDispatchAppServer>(IAppServerDisp(ComPtr<IDispatch>(inner.get()))));
  const std::pair<DISPID, std::uint32_t> expected[] = {{20000000, 5}, {20000001, 7}, {20000002, 2}, {20000003, 0},
                                                       {20000004, 2}, {20000005, 4}, {20000006, 4}};
  SevenCalls seven(*server);
  for (std::size_t i = 0; i < seven.calls.size(); ++i) {
    EXPECT_EQ(seven.calls[i](), S_OK) << i;
    EXPECT_EQ(inner->lastMember, expected[i].first) << i;
    EXPECT_EQ(inner->lastArgCount, expected[i].second) << i;
    const OleVariant result = seven.TakeResult();
    if (i < 6) {
      EXPECT_EQ(result.AsInteger(), expected[i].first) << i;
    }
  }
  // The dispatch operations go to the wrapped object unchanged.
  UINT typeInfos = 9;
  EXPECT_EQ(server->GetTypeInfoCount(&typeInfos), S_OK);
  EXPECT_EQ(typeInfos, 0u);
  WideString name = u"AS_GetRecords";
  OLECHAR* names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(server->GetIDsOfNames(GUID{}, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  DISPPARAMS none{};
  OwnedVariant answer;
  EXPECT_EQ(server->Invoke(77, GUID{}, 0, DISPATCH_METHOD, &none, answer.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(inner->lastMember, 77);
  EXPECT_EQ(answer.Value().AsInteger(), 77);
}

TEST(DispatchAppServer, APacketAndTheCallersInOutStorageCrossUncopied) {
  ComPtr<ScriptedDispatch> inner(NewObject<ScriptedDispatch>());
  ComPtr<IAppServer> server(NewObject<TQAVDispatchAppServer>(IAppServerDisp(ComPtr<IDispatch>(inner.get()))));
  const OwnedVariant delta(VarArrayFromBytes(std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_EQ(delta.get().vt, VT_ARRAY | VT_UI1);
  const BStr provider(WideString(u"p"));
  std::int32_t errors = -1;
  OwnedVariant owner;
  OwnedVariant result;
  ASSERT_EQ(server->AS_ApplyUpdates(provider.get(), delta.get(), -1, &errors, owner.inout(), result.put()), S_OK);
  EXPECT_EQ(inner->lastArray, delta.get().parray);
  EXPECT_EQ(inner->lastVariantRef, owner.inout());
}

TEST(DispatchAppServer, FailuresAnswerTheCOMConventionWithErrorInformation) {
  struct Case {
    const char* what;
    std::function<HRESULT(EXCEPINFO*)> fail;
    HRESULT code;
    String description;
  };
  const Case cases[] = {
      {"silent abort", [](EXCEPINFO*) -> HRESULT { throw EAbort(); }, MakeHResult(0xA0004004), "Operation aborted"},
      {"plain exception", [](EXCEPINFO*) -> HRESULT { throw EDatabaseError("Таблица занята"); }, E_UNEXPECTED,
       "Таблица занята"},
      {"COM failure", [](EXCEPINFO*) -> HRESULT { throw EOleSysError("Нет доступа", E_ACCESSDENIED); },
       E_ACCESSDENIED, "Нет доступа"},
      {"reported exception",
       [](EXCEPINFO* info) {
         info->bstrDescription = SysAllocString(u"Провайдер отказал");
         info->scode = MakeHResult(0x80040123);
         return DISP_E_EXCEPTION;
       },
       MakeHResult(0x80040123), "Провайдер отказал"},
      {"failing call", [](EXCEPINFO*) { return DISP_E_MEMBERNOTFOUND; }, DISP_E_MEMBERNOTFOUND, "Member not found"},
  };
  for (const Case& c : cases) {
    ComPtr<ScriptedDispatch> inner(NewObject<ScriptedDispatch>());
    inner->fail = c.fail;
    ComPtr<IAppServer> server(NewObject<TQAVDispatchAppServer>(IAppServerDisp(ComPtr<IDispatch>(inner.get()))));
    SevenCalls seven(*server);
    for (std::size_t i = 0; i < seven.calls.size(); ++i) {
      seven.result.vt = VT_I4;  // stale: the callee must empty it first
      seven.result.lVal = 12345;
      EXPECT_EQ(seven.calls[i](), c.code) << c.what << ", operation " << i;
      const RecordedError error = TakeRecordedError();
      EXPECT_EQ(error.description, c.description) << c.what << ", operation " << i;
      EXPECT_EQ(error.iid, IAppServer::IID) << c.what << ", operation " << i;
      if (i < 6) {
        EXPECT_EQ(seven.result.vt, VT_EMPTY) << c.what << ", operation " << i;
      }
      VariantInit(&seven.result);
    }
  }
}

// ---- Remote creation through an object broker --------------------------------------

// Plays two remote computers: "alpha" cannot start the server, "beta"
// serves the notes database.
class TwoComputers : public Implements<TInterfacedObject, IRemoteActivator> {
 public:
  explicit TwoComputers(std::function<ComPtr<IUnknown>()> beta) : beta_(std::move(beta)) {}
  std::vector<String> asked;

  HRESULT CreateInstance(BSTR machineName, REFCLSID, REFIID iid, void** obj) override {
    *obj = nullptr;
    return SafeCall(IRemoteActivator::IID, {}, E_UNEXPECTED, [&] {
      asked.push_back(WideToUtf8(BStr::Wide(machineName)));
      if (asked.back() != "beta") return CO_E_SERVER_EXEC_FAILURE;
      return beta_()->QueryInterface(iid, obj);
    });
  }

 private:
  std::function<ComPtr<IUnknown>()> beta_;
};

// Installs a remote activator for one test.
class ActivatorScope {
 public:
  explicit ActivatorScope(IRemoteActivator* activator) : previous_(SetRemoteActivator(activator)) {}
  ~ActivatorScope() { SetRemoteActivator(previous_.get()); }

 private:
  ComPtr<IRemoteActivator> previous_;
};

// Names the computers of its list in turn and notes what it is told.
class ListBroker : public TQAVCustomObjectBroker {
 public:
  ListBroker(TComponent* owner, std::deque<String> computers)
      : TQAVCustomObjectBroker(owner), computers_(std::move(computers)) {}
  std::vector<String> statuses;
  std::vector<GUID> askedFor;

  void SetConnectStatus(const String& ComputerName, bool Success) override {
    statuses.push_back(ComputerName + (Success ? ":True" : ":False"));
  }
  String GetComputerForGUID(const GUID& Guid) override {
    askedFor.push_back(Guid);
    if (computers_.empty()) throw EDatabaseError("No computer left");
    String next = computers_.front();
    computers_.pop_front();
    return next;
  }
  String GetComputerForProgID(const String&) override { return String(); }
  std::int32_t GetPortForComputer(const String&) override { return 0; }

 private:
  std::deque<String> computers_;
};

TEST(DCOMConnection, TheBrokerLoopTriesTheNextComputerAfterAFailure) {
  ServedNotes served;
  ComPtr<TwoComputers> computers(NewObject<TwoComputers>([&] { return served.NewServer(); }));
  ActivatorScope scope(computers.get());
  auto conn = NewConnection();
  ListBroker broker(nullptr, {"alpha", "beta"});
  conn->SetObjectBroker(&broker);
  conn->SetServerGUID(GUIDToString(kNotesClass));

  ObjectPtr<TClientDataSet> ds = NotesClient(conn.get());
  ds->Open();
  EXPECT_EQ(broker.statuses, (Strings{"alpha:False", "beta:True"}));
  EXPECT_EQ(computers->asked, (Strings{"alpha", "beta"}));
  EXPECT_EQ(broker.askedFor, (std::vector<GUID>{kNotesClass, kNotesClass}));
  EXPECT_EQ(conn->ComputerName(), "beta");
  EXPECT_EQ(NotesRows(*ds), NotesRows(served.notes.File()));
  ds.reset();
  conn.reset();
}

TEST(DCOMConnection, ABrokerThatRunsOutOfComputersEndsTheConnectStep) {
  ComPtr<TwoComputers> computers(NewObject<TwoComputers>([] { return PlainDispatch(); }));
  ActivatorScope scope(computers.get());
  auto conn = NewConnection();
  ListBroker broker(nullptr, {"alpha", "gamma"});
  conn->SetObjectBroker(&broker);
  conn->SetServerGUID(GUIDToString(kNotesClass));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { conn->SetConnected(true); }), "No computer left");
  EXPECT_EQ(broker.statuses, (Strings{"alpha:False", "gamma:False"}));
  EXPECT_FALSE(conn->Connected());
  EXPECT_EQ(conn->ComputerName(), "");
}

// Starts a plain server on any computer it is asked for, and keeps each.
class AnyComputer : public Implements<TInterfacedObject, IRemoteActivator> {
 public:
  Strings asked;
  std::map<String, ComPtr<IUnknown>> made;

  HRESULT CreateInstance(BSTR machineName, REFCLSID, REFIID iid, void** obj) override {
    *obj = nullptr;
    return SafeCall(IRemoteActivator::IID, {}, E_UNEXPECTED, [&] {
      const String machine = WideToUtf8(BStr::Wide(machineName));
      asked.push_back(machine);
      made[machine] = PlainDispatch();
      return made[machine]->QueryInterface(iid, obj);
    });
  }
};

// A broker that raises when told of a success on one computer.
class RefusingBroker : public ListBroker {
 public:
  RefusingBroker(std::deque<String> computers, String refused)
      : ListBroker(nullptr, std::move(computers)), refused_(std::move(refused)) {}
  void SetConnectStatus(const String& ComputerName, bool Success) override {
    ListBroker::SetConnectStatus(ComputerName, Success);
    if (Success && ComputerName == refused_) throw EDatabaseError("Компьютер " + ComputerName + " не годится");
  }

 private:
  String refused_;
};

TEST(DCOMConnection, AServerWhoseSuccessTheBrokerRefusesIsDroppedAndTheNextComputerTried) {
  ComPtr<AnyComputer> computers(NewObject<AnyComputer>());
  ActivatorScope scope(computers.get());
  auto conn = NewConnection();
  RefusingBroker broker({"alpha", "beta"}, "alpha");
  conn->SetObjectBroker(&broker);
  conn->SetServerGUID(GUIDToString(kNotesClass));
  conn->SetConnected(true);
  EXPECT_EQ(broker.statuses, (Strings{"alpha:True", "alpha:False", "beta:True"}));
  EXPECT_EQ(computers->asked, (Strings{"alpha", "beta"}));
  EXPECT_EQ(conn->ComputerName(), "beta");
  ASSERT_TRUE(conn->Connected());
  EXPECT_EQ(conn->AppServer().AsDispatch().get(), computers->made["beta"].Query<IDispatch>().get());
  conn->SetConnected(false);
}

TEST(DCOMConnection, ANamedComputerWithoutBrokerNeedsDistributedCOM) {
  auto conn = NewConnection();
  conn->SetServerGUID(GUIDToString(kNotesClass));
  conn->SetComputerName("beta");
  {
    ActivatorScope none(nullptr);
    EXPECT_EQ(MessageOf<EOleError>([&] { conn->SetConnected(true); }), "DCOM not installed");
    EXPECT_FALSE(conn->Connected());
  }
  ComPtr<TwoComputers> computers(NewObject<TwoComputers>([] { return PlainDispatch(); }));
  ActivatorScope scope(computers.get());
  conn->SetConnected(true);
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(computers->asked, Strings{"beta"});
  conn->SetComputerName("alpha");
  EXPECT_FALSE(conn->Connected());
  try {
    conn->SetConnected(true);
    FAIL() << "connected on alpha";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), CO_E_SERVER_EXEC_FAILURE);
  }
}

TEST(DCOMConnection, ADestroyedBrokerIsForgotten) {
  auto conn = NewConnection();
  {
    ListBroker broker(nullptr, {});
    conn->SetObjectBroker(&broker);
    EXPECT_EQ(conn->ObjectBroker(), &broker);
  }
  EXPECT_EQ(conn->ObjectBroker(), nullptr);
}

TEST(DCOMConnection, TheBaseBrokerIsAbstract) {
  TQAVCustomObjectBroker broker(nullptr);
  EXPECT_THROW(broker.SetConnectStatus("a", true), EAbstractError);
  EXPECT_THROW(broker.GetComputerForGUID(kNotesClass), EAbstractError);
  EXPECT_THROW(broker.GetComputerForProgID("a"), EAbstractError);
  EXPECT_THROW(broker.GetPortForComputer("a"), EAbstractError);
}

// ---- Login prompt ---------------------------------------------------------------

class DialogScope {
 public:
  explicit DialogScope(TRemoteLoginDialogProc dialog) { SetRemoteLoginDialog(std::move(dialog)); }
  ~DialogScope() { SetRemoteLoginDialog(nullptr); }
};

TEST(ConnectionLogin, TheDialogSeesTheUserNameAndOnLoginItsAnswer) {
  ClassRegistration registered(kPlainClass, PlainDispatch);
  auto conn = NewConnection();
  EXPECT_FALSE(conn->LoginPrompt());
  conn->SetServerGUID(GUIDToString(kPlainClass));
  conn->SetLoginPrompt(true);
  conn->OnGetUsername = [](TObject*, String& user) { user = "ivan"; };
  Strings seen;
  conn->OnLogin = [&](TObject*, const String& user, const String& password) { seen = {user, password}; };

  bool answer = false;
  String dialogSaw;
  DialogScope dialog([&](String& user, String& password) {
    dialogSaw = user;
    user = "ivan.petrov";
    password = "секрет";
    return answer;
  });
  EXPECT_THROW(conn->SetConnected(true), EAbort);
  EXPECT_FALSE(conn->Connected());
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dialogSaw, "ivan");

  answer = true;
  conn->SetConnected(true);
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(seen, (Strings{"ivan.petrov", "секрет"}));
}

// A form's root whose methods handle the login events of its connections.
class LoginDm : public TDataModule {
 public:
  using TDataModule::TDataModule;
  void GetUser(TObject*, String& user) { user = "ivan"; }
  void LoggedIn(TObject* Sender, const String& user, const String& password) {
    seen.push_back(static_cast<TComponent*>(Sender)->Name() + " " + user + "/" + password);
  }
  Strings seen;
};

const RegisteredClass loginDmClass = ClassBuilder<LoginDm>("LoginDm", "TDataModule")
                                         .Method("GetUser", &LoginDm::GetUser)
                                         .Method("LoggedIn", &LoginDm::LoggedIn)
                                         .Register();

TEST(ConnectionLogin, AFormBindsTheLoginEventsToMethodsOfItsRoot) {
  ClassRegistration registered(kPlainClass, PlainDispatch);
  ObjectPtr<LoginDm> dm = MakeObject<LoginDm>(nullptr);
  ReadForm(*dm, R"(
object dm_login: LoginDm
  object conn: TQAVDCOMConnection
    LoginPrompt = True
    ServerGUID = '{5C0E7A31-0001-4A00-9000-000000000001}'
    OnGetUsername = GetUser
    OnLogin = LoggedIn
  end
end
)", "dm_login");
  auto* conn = dynamic_cast<TQAVDCOMConnection*>(dm->FindComponent("conn"));
  ASSERT_TRUE(conn);
  conn->SetConnected(true);
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(dm->seen, Strings{"conn ivan/"});

  // A method of another signature does not fit an event.
  ObjectPtr<LoginDm> wrong = MakeObject<LoginDm>(nullptr);
  try {
    ReadForm(*wrong, "object dm_login: LoginDm\n  object conn: TQAVDCOMConnection\n    OnLogin = GetUser\n  end\nend",
             "dm_login");
    ADD_FAILURE() << "a login handler of the wrong signature was taken";
  } catch (const EFormError& e) {
    EXPECT_EQ(e.Reason(), "TQAVDCOMConnection.OnLogin: the root's method 'GetUser' does not fit the property");
  }
}

// ---- Registered application servers --------------------------------------------------

TEST(ServerList, NullWithoutServersThenTheRegisteredProgIDs) {
  auto conn = NewConnection();
  EXPECT_TRUE(conn->GetServerList().IsNull());
  TStringList names;
  names.Add("left over");
  GetAppServerList(&names);
  EXPECT_EQ(names.Count(), 0);

  ClassRegistration registered(kListedClass, PlainDispatch, "Connect.Listed");
  RegisterClassImplCategory(kListedClass, CATID_AppServers);
  const OleVariant one = conn->GetServerList();
  ASSERT_TRUE(one.IsArray());
  EXPECT_EQ(VarType(one), varArray | varOleStr);
  EXPECT_EQ(VarArrayLowBound(one, 1), 0);
  EXPECT_EQ(VarArrayHighBound(one, 1), 0);
  EXPECT_EQ(one.GetElement(0).AsString(), "Connect.Listed");

  // A class in the category without a ProgID is listed as such.
  RegisterClassImplCategory(kUnregisteredClass, CATID_AppServers);
  GetAppServerList(&names);
  EXPECT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), "Connect.Listed");
  EXPECT_EQ(names.Strings(1), "<Invalid Registration: " + GUIDToString(kUnregisteredClass) + ">");
  UnregisterClassImplCategory(kUnregisteredClass, CATID_AppServers);
  UnregisterClassImplCategory(kListedClass, CATID_AppServers);
}

}  // namespace
