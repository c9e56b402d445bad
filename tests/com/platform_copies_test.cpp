// What each module keeps to itself (its copy of the platform: the registry
// stand-in, the application object) and the one thing the host and its
// modules share (the thread's error information).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "platform/com/error_info.h"
#include "platform/com/registry.h"
#include "platform/rtl/application.h"
#include "platform/rtl/scope_guard.h"

namespace {

constexpr const char* kFixture = QAV_FIXTURE_DIR "/qav_platform_copy.so";
constexpr CLSID kHostClass = GUID::Literal("{4E2B6A10-7C35-4D8E-9B1F-0A6C3D5E7F21}");
constexpr CLSID kModuleClass = GUID::Literal("{4E2B6A10-7C35-4D8E-9B1F-0A6C3D5E7F22}");

// The fixture module, loaded as a host loads a module.
class PlatformCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(kFixture, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  template <class Proc>
  Proc Bind(const char* name) {
    void* sym = dlsym(handle_, name);
    EXPECT_NE(sym, nullptr) << name;
    return reinterpret_cast<Proc>(sym);
  }

  void* handle_ = nullptr;
};

TEST_F(PlatformCopies, EachKeepsItsOwnRegistry) {
  auto registerProgID = Bind<void (*)(const char*, const GUID*)>("qav_copy_register_progid");
  auto findProgID = Bind<int (*)(const char*, GUID*)>("qav_copy_find_progid");
  RegisterProgID("Qav.HostSide.Server", kHostClass);
  ScopeGuard unregister([] { UnregisterProgID("Qav.HostSide.Server"); });
  registerProgID("Qav.ModuleSide.Server", &kModuleClass);

  GUID found{};
  EXPECT_EQ(findProgID("Qav.HostSide.Server", &found), 0);
  ASSERT_EQ(findProgID("Qav.ModuleSide.Server", &found), 1);
  EXPECT_EQ(found, kModuleClass);
  EXPECT_EQ(CLSIDFromProgID("Qav.ModuleSide.Server", &found), CO_E_CLASSSTRING);
  ASSERT_EQ(CLSIDFromProgID("Qav.HostSide.Server", &found), S_OK);
  EXPECT_EQ(found, kHostClass);
}

TEST_F(PlatformCopies, EachKeepsItsOwnApplicationObject) {
  auto moduleHandle = Bind<std::intptr_t (*)()>("qav_copy_application_handle");
  const HWND saved = Application().Handle();
  ScopeGuard restore([saved] { Application().SetHandle(saved); });
  Application().SetHandle(0x4321);
  EXPECT_EQ(moduleHandle(), 0);
}

TEST_F(PlatformCopies, TheThreadsErrorInformationIsShared) {
  auto record = Bind<void (*)(const char*)>("qav_copy_record_error");
  auto take = Bind<const char* (*)()>("qav_copy_take_error");
  record("Записано модулем");
  EXPECT_EQ(TakeErrorMessage(), "Записано модулем");
  SetErrorMessage("Записано хостом");
  EXPECT_STREQ(take(), "Записано хостом");
  EXPECT_STREQ(take(), "");
}

// An error object a module recorded outlives the module.
TEST_F(PlatformCopies, ErrorInformationOutlivesTheModuleThatRecordedIt) {
  Bind<void (*)(const char*)>("qav_copy_record_error")("Модуль выгружен");
  dlclose(std::exchange(handle_, nullptr));
  ASSERT_EQ(dlopen(kFixture, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is still loaded";
  EXPECT_EQ(TakeErrorMessage(), "Модуль выгружен");
}

}  // namespace
