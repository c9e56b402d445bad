// The built module library, driven through its exports alone, as a host does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "host/host_session.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_autoloadintf.h"
#include "interfaces/qav_tnved.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/error_info.h"
#include "platform/rtl/text.h"
#include "tests/support/scratch_dir.h"

namespace {

const GUID kManager = GUID::Literal("{E04AD161-51BD-41D2-9F02-6441651D9A6C}");
const GUID kAutoload = GUID::Literal("{16D4F613-1053-4553-8C29-FA9D53EB139C}");
const String kLibrary = String(QAV_MODULE_DIR) + "/VornTNVED.so";

// A host whose LoadModule provides nothing.
class RefusingServer : public HostServer {
 public:
  IUnknown* LoadModule(GUID) override { return nullptr; }
};

}  // namespace

TEST(ModuleExports, ListsItsClassesMostRecentFirst) {
  ModuleLibrary library(kLibrary);
  const std::vector<GUID> ids = library.ClassIDs();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], kAutoload);
  EXPECT_EQ(ids[1], kManager);
}

TEST(ModuleExports, ServesOnlyItsOwnClasses) {
  ModuleLibrary library(kLibrary);
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(library.GetClassObject(GUID::Literal("{00020400-0000-0000-C000-000000000046}"), IClassFactory::IID, &obj),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(library.GetClassObject(kManager, IQAVModule::IID, &obj), E_NOINTERFACE);
  EXPECT_EQ(library.RegisterServer(), S_OK);
  EXPECT_EQ(library.UnregisterServer(), S_OK);
}

TEST(ModuleExports, ManagerNameIsTheTitleInWindows1251BeforeSetServer) {
  ModuleLibrary library(kLibrary);
  ComPtr<IQAVModule> module = library.CreateObject(kManager).Query<IQAVModule>();
  ASSERT_TRUE(module);
  std::vector<char> buffer(64, 'x');
  EXPECT_EQ(module->getModuleName(buffer.data()), S_OK);
  EXPECT_STREQ(buffer.data(), "\xC2\xEE\xF0\xED\xE5\xEB\xFC");
  std::vector<char> version(8, 'x');
  module->getModuleVersion(version.data());
  EXPECT_EQ(version[0], '\0');
  EXPECT_EQ(module->getIndex(), 0);
  EXPECT_EQ(module.Query<IQAVModule2>()->getServerParam(), 0);
}

TEST(ModuleExports, CanUnloadOnlyWhenNoObjectLives) {
  ModuleLibrary library(kLibrary);
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
  ComPtr<IUnknown> manager = library.CreateObject(kManager);
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
  ComPtr<IUnknown> autoload = library.CreateObject(kAutoload);
  manager = nullptr;
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
  autoload = nullptr;
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

TEST(ModuleExports, SessionStartsTheManagerThroughTheAutoloader) {
  HostSession session;
  session.Server().SetEchoReports(false);
  session.LoadFolder(QAV_MODULE_DIR);
  session.StartModules();
  EXPECT_TRUE(session.StartErrors().empty());
  ASSERT_EQ(session.Modules().size(), 1u);
  EXPECT_TRUE(session.Modules()[0].Query<IQAVVorn>());

  // The manager's only own action is SERVERSTARTED, registered last.
  const auto& registrations = session.Server().Registrations();
  ASSERT_FALSE(registrations.empty());
  EXPECT_EQ(registrations.back().name, u"SERVERSTARTED");
  EXPECT_EQ(session.Server().ActionCount(u"SERVERSTARTED"), 1);

  ASSERT_EQ(session.Server().GetModuleInfoCount(), 1);
  ComPtr<IModuleInfo> info = session.Server().ModuleInfo(0);
  EXPECT_EQ(BStr::Take(info->GetId()), u"VornTNVED");
  EXPECT_EQ(BStr::Take(info->GetCaption()), u"Ворнель");
  EXPECT_EQ(BStr::Take(info->GetVersion()), Utf8ToWide(QAV_PROJECT_VERSION));
  ComPtr<IModuleInfo> listed;
  EXPECT_EQ(session.Server().Find(BStr(u"VornTNVED").get(), listed.put()), S_OK);
  EXPECT_EQ(listed, info);
}

TEST(ModuleExports, AutoloaderFailsWhenTheHostProvidesNothing) {
  ModuleLibrary library(kLibrary);
  ComPtr<IQAVAutoloader> autoloader = library.CreateObject(kAutoload).Query<IQAVAutoloader>();
  ASSERT_TRUE(autoloader);
  ComPtr<RefusingServer> server(NewObject<RefusingServer>());
  EXPECT_EQ(autoloader->LoadModules(server.get()), E_FAIL);
  EXPECT_EQ(autoloader->LoadModules(nullptr), E_FAIL);
}

TEST(ModuleExports, AModuleTheHostCannotLoadLeavesItsReasonAsErrorInformation) {
  const ComPtr<HostServer> server(NewObject<HostServer>());
  server->SetEchoReports(false);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(server->LoadModule(kManager), nullptr);
  EXPECT_EQ(TakeErrorMessage(), "No loaded module serves the class " + GUIDToString(kManager));
  server->Shutdown();
}

TEST(ModuleExports, ARelativePathIsMadeAbsoluteBeforeLoadingLinksKept) {
  const ScratchDir scratch;
  const std::filesystem::path& dir = scratch.Path();
  std::filesystem::create_directories(dir / "link");
  std::filesystem::create_symlink(kLibrary, dir / "link/VornTNVED.so");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    ModuleLibrary library("link/VornTNVED.so");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(library.Path(), (dir / "link/VornTNVED.so").string());
    EXPECT_EQ(library.ClassIDs().size(), 2u);
  }
  std::filesystem::current_path(cwd);
}
