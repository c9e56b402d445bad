// The module object base and host actions, driven by the reference host's
// server as a host application would.
#include <gtest/gtest.h>

#include "framework/qav_event.h"
#include "framework/qavcom.h"
#include "host/host_server.h"
#include "platform/com/error_info.h"
#include "platform/rtl/application.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

TComServer& TestServer() {
  static TComServer server("FrameworkTests");
  return server;
}

class TestModule;
TComObjectFactory& TestFactory();

// A module object whose event mask, initialisation result and failures the
// test chooses.
class TestModule : public TQAVModule {
 public:
  static inline std::uint32_t nextEvents = 0;
  static inline HRESULT initResult = S_OK;
  static inline const char* initFailure = nullptr;
  static inline const char* hookFailure = nullptr;
  static inline bool tablesActive = true;

  void Initialize() override {
    TQAVModule::Initialize();
    FEvents = nextEvents;
  }
  int initCount = 0;
  int stopCount = 0;
  bool sawServerInInit = false;
  std::int32_t actionsSeenInInit = -1;

 protected:
  HRESULT InitModule() override {
    ++initCount;
    sawServerInInit = GlobalServer() != nullptr;
    if (GlobalServer()) actionsSeenInInit = static_cast<HostServer*>(GlobalServer().get())->Registrations().size();
    if (initFailure) throw Exception(initFailure);
    return initResult;
  }
  void DoStopServer(TObject*) override {
    ++stopCount;
    if (hookFailure) throw Exception(hookFailure);
  }
  bool TablesActive() override { return tablesActive; }
};

TComObjectFactory& TestFactory() {
  static TComObjectFactory factory(TestServer(), ComClass<TestModule>(),
                                   GUID::Literal("{6A2D6F0E-9D38-4C8B-9E1C-3F1C2B8E5A11}"), "TestModule",
                                   "TestModule", ciInternal, tmApartment);
  return factory;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestModule::nextEvents = 0;
    TestModule::initResult = S_OK;
    TestModule::initFailure = nullptr;
    TestModule::hookFailure = nullptr;
    TestModule::tablesActive = true;
    host = ComPtr<HostServer>(NewObject<HostServer>());
    host->SetEchoReports(false);
  }
  void TearDown() override {
    host->Shutdown();
    module = nullptr;
    ClearHostCache();
  }

  // A new module object made through a class factory, as a module library does.
  TestModule* Create(std::uint32_t events) {
    TestModule::nextEvents = events;
    ComPtr<IQAVModule> created;
    EXPECT_EQ(TestFactory().CreateInstance(nullptr, IQAVModule::IID, created.put_void()), S_OK);
    module = created;
    return static_cast<TestModule*>(created.get());
  }

  std::vector<String> RegisteredNames() const {
    std::vector<String> names;
    for (const auto& r : host->Registrations()) names.push_back(WideToUtf8(r.name));
    return names;
  }

  ComPtr<HostServer> host;
  ComPtr<IQAVModule> module;
};

}  // namespace

TEST_F(ModuleTest, FreshModuleAnswersZeroesAndAnEmptyVersion) {
  Create(0);
  char version[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(module->getModuleVersion(version), S_OK);
  EXPECT_EQ(version[0], '\0');
  EXPECT_EQ(module->getIndex(), 0);
  EXPECT_EQ(module.Query<IQAVModule2>()->getServerParam(), 0);
}

TEST_F(ModuleTest, SetServerFillsTheCacheRunsInitThenRegisters) {
  TestModule* m = Create(0);
  EXPECT_EQ(module->setServer(host.get()), S_OK);
  EXPECT_EQ(GlobalServer().get(), static_cast<IQAVServer*>(host.get()));
  EXPECT_TRUE(m->sawServerInInit);
  EXPECT_EQ(m->actionsSeenInInit, 0);
  // No event bit set: still exactly SERVERSTARTED.
  EXPECT_EQ(RegisteredNames(), std::vector<String>{"SERVERSTARTED"});

  // A second setServer runs InitModule again and registers again.
  module->setServer(host.get());
  EXPECT_EQ(m->initCount, 2);
  EXPECT_EQ(host->ActionCount(u"SERVERSTARTED"), 2);
}

TEST_F(ModuleTest, AllTwelveBitsRegisterInTableOrder) {
  Create(0xFFF);
  module->setServer(host.get());
  const std::vector<String> expected = {"BEFORESTOPSERVER", "STOPSERVER",    "STARTPROCESSING", "STOPPROCESSING",
                                        "NOWINDOW",         "SERVERSTART",   "SERVERSTARTED",   "CLOSETABLES",
                                        "PYTHONINIT",       "CREATETABLES",  "OPENTABLES",      "ACTIVETABLES"};
  EXPECT_EQ(RegisteredNames(), expected);
}

TEST_F(ModuleTest, SetServerParamKeepsTheModeAndAlwaysSucceeds) {
  Create(0);
  TestModule::initResult = E_ACCESSDENIED;
  EXPECT_EQ(module.Query<IQAVModule2>()->setServerParam(host.get(), 5), S_OK);
  EXPECT_EQ(module.Query<IQAVModule2>()->getServerParam(), 5);
  EXPECT_EQ(module->setServer(host.get()), E_ACCESSDENIED);
}

TEST_F(ModuleTest, SetServerParamLeavesNoErrorInformationOfAFailure) {
  Create(0);
  TestModule::initFailure = "База недоступна";
  EXPECT_EQ(module.Query<IQAVModule2>()->setServerParam(host.get(), 1), S_OK);
  EXPECT_EQ(TakeErrorMessage(), "");
}

TEST_F(ModuleTest, FailureInInitModuleIsReportedAndRegistersNothing) {
  Create(0x1);
  TestModule::initFailure = "База недоступна";
  EXPECT_TRUE(FAILED(module->setServer(host.get())));
  EXPECT_EQ(TakeErrorMessage(), "База недоступна");
  EXPECT_TRUE(host->Registrations().empty());
}

TEST_F(ModuleTest, SetServerNilStillRunsInitAndRegistersNothing) {
  TestModule* m = Create(0x1);
  module->setServer(host.get());
  host->Shutdown();
  EXPECT_EQ(module->setServer(nullptr), S_OK);
  EXPECT_EQ(GlobalServer(), nullptr);
  EXPECT_EQ(m->initCount, 2);
  EXPECT_FALSE(m->sawServerInInit);
  EXPECT_TRUE(host->Registrations().empty());
}

TEST_F(ModuleTest, FailingHandlerReachesTheErrorReportOnceUnchanged) {
  TestModule* m = Create(0x1);
  module->setServer(host.get());
  TestModule::hookFailure = "Сбой: 'STOP'";
  EXPECT_EQ(host->FireWithResult(u"STOPSERVER", 42), 42);
  EXPECT_EQ(m->stopCount, 1);
  ASSERT_EQ(host->Reports().size(), 1u);
  EXPECT_EQ(host->Reports()[0].kind, HostServer::Report::kError);
  EXPECT_EQ(host->Reports()[0].text, u"Сбой: 'STOP'");
}

TEST_F(ModuleTest, FailingHandlerWithoutAHostIsUnexpected) {
  Create(0x1);
  module->setServer(host.get());
  ComPtr<IQAVAction> action = host->Registrations()[0].action;
  ClearHostCache();
  TestModule::hookFailure = "no host";
  EXPECT_EQ(action->DoAction(nullptr), E_UNEXPECTED);
  TestModule::hookFailure = nullptr;
  EXPECT_EQ(action->DoAction(nullptr), S_OK);
}

TEST_F(ModuleTest, ActiveTablesSetsTheResultFromTablesActive) {
  Create(0x800);
  module->setServer(host.get());
  EXPECT_EQ(host->FireWithResult(u"ACTIVETABLES", 7), S_OK);
  TestModule::tablesActive = false;
  EXPECT_EQ(host->FireWithResult(u"ACTIVETABLES", 7), E_FAIL);
}

TEST_F(ModuleTest, ServerStartedAttachesToTheHostWindows) {
  Create(0);
  module->setServer(host.get());
  host->Fire(u"SERVERSTARTED", nullptr);
  EXPECT_EQ(Application().Handle(), HostServer::kAppWnd);
  EXPECT_EQ(Application().MainFormHandle(), HostServer::kMainFormWnd);
  host->Refuse(IHostMainForm::IID);
  EXPECT_EQ(Application().MainFormHandle(), 0);
}

TEST_F(ModuleTest, DestroyingAModuleKeepsTheMainFormHandlerOfAnotherThatAttachedLater) {
  Create(0);
  module->setServer(host.get());
  host->Fire(u"SERVERSTARTED", nullptr);
  ComPtr<IQAVModule> first = module;
  Create(0);
  module->setServer(host.get());
  host->Fire(u"SERVERSTARTED", nullptr);
  ASSERT_EQ(Application().MainFormHandle(), HostServer::kMainFormWnd);
  first = nullptr;
  EXPECT_EQ(Application().MainFormHandle(), HostServer::kMainFormWnd);
  module = nullptr;
  EXPECT_FALSE(Application().OnGetMainFormHandle);
}

TEST_F(ModuleTest, ActionsOfADestroyedModuleReachNothing) {
  TestModule::hookFailure = "must not run";
  Create(0x1);
  module->setServer(host.get());
  module = nullptr;
  EXPECT_EQ(host->FireWithResult(u"STOPSERVER", 3), 3);
  EXPECT_TRUE(host->Reports().empty());
}

TEST_F(ModuleTest, DestroyingAModuleEmptiesTheCacheForEveryone) {
  Create(0);
  module->setServer(host.get());
  ComPtr<IQAVModule> other = module;
  Create(0);  // replaces `module`; the first object lives on in `other`
  module->setServer(host.get());
  other = nullptr;
  EXPECT_EQ(GlobalServer(), nullptr);
}
