// Module services: the file names of the running program and of loaded libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/error_info.h"
#include "platform/rtl/files.h"
#include "platform/rtl/modules.h"
#include "tests/support/scratch_dir.h"

namespace {

void FunctionOfTheProgram() {}

}  // namespace

TEST(Modules, TheHostProgramIsTheRunningExecutable) {
  const String host = HostProgramPath();
  EXPECT_EQ(host.front(), '/');
  EXPECT_EQ(ExtractFileName(host), "test_rtl");
  EXPECT_TRUE(FileExists(host));
  EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(&FunctionOfTheProgram)), host);
  EXPECT_EQ(LoadedModuleFileName(""), host);
  EXPECT_EQ(LoadedModuleFileName("test_rtl"), host);
}

TEST(Modules, ALibraryIsFoundByAddressAndByName) {
  // The thread's error information lives in a shared library of its own.
  const String lib = ModuleFileNameOf(reinterpret_cast<const void*>(&GetErrorInfo));
  ASSERT_FALSE(lib.empty());
  EXPECT_EQ(lib.front(), '/');
  EXPECT_NE(lib, HostProgramPath());
  EXPECT_TRUE(FileExists(lib));
  EXPECT_EQ(LoadedModuleFileName(ExtractFileName(lib)), lib);
  EXPECT_EQ(LoadedModuleFileName(lib), lib);
  EXPECT_EQ(LoadedModuleFileName(ChangeFileExt(ExtractFileName(lib), "")), lib);
  // The library is versioned (libqavoleaut.so.1): it answers to its name
  // without the version and without the ".so" ending, never to another version.
  EXPECT_EQ(LoadedModuleFileName("libqavoleaut.so"), lib);
  EXPECT_EQ(LoadedModuleFileName("libqavoleaut"), lib);
  EXPECT_EQ(LoadedModuleFileName("libqavoleaut.so.2"), "");
  EXPECT_EQ(LoadedModuleFileName("libqavoleaut.so.x"), "");
  EXPECT_EQ(LoadedModuleFileName("no-such-module.so"), "");
  EXPECT_EQ(ModuleFileNameOf(nullptr), "");
  EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(16)), "");
  EXPECT_EQ(ModuleFolderOf(reinterpret_cast<const void*>(&GetErrorInfo)) + "/" + ExtractFileName(lib), lib);
  EXPECT_EQ(ModuleFolderOf(nullptr), "");
}

TEST(Modules, ALibraryLoadedByARelativePathHasItsFullPath) {
  // A copy of a small system library, under a name of its own, in a fresh folder.
  const char* candidates[] = {"/lib/x86_64-linux-gnu/libutil.so.1", "/usr/lib/x86_64-linux-gnu/libutil.so.1",
                              "/lib64/libutil.so.1"};
  String source;
  for (const char* c : candidates)
    if (FileExists(c)) source = c;
  if (source.empty()) GTEST_SKIP() << "no libutil.so.1 to copy";
  const ScratchDir scratch;
  const String dir = scratch.Name();
  std::filesystem::copy_file(source, dir + "/libqavcopy.so");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  void* handle = dlopen("./libqavcopy.so", RTLD_NOW | RTLD_LOCAL);
  std::filesystem::current_path(cwd);
  ASSERT_NE(handle, nullptr) << dlerror();
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
  EXPECT_EQ(LoadedModuleFileName("libqavcopy.so"), dir + "/libqavcopy.so");
  EXPECT_EQ(LoadedModuleFileName("libqavcopy"), dir + "/libqavcopy.so");
  EXPECT_EQ(ModuleFileNameOf(map->l_ld), dir + "/libqavcopy.so");
  dlclose(handle);
}

TEST(Modules, ALibraryLoadedThroughASymbolicLinkIsTheLinkWhateverTheSpelling) {
  // The test library in one folder, a link to it in another: a module's
  // folder is the folder of the file the host loaded, the link's.
  const String fixture = String(QAV_FIXTURE_DIR) + "/qav_other_translation.so";
  ASSERT_TRUE(FileExists(fixture));
  const ScratchDir scratch;
  const String dir = scratch.Name();
  std::filesystem::create_directories(dir + "/target");
  std::filesystem::create_directories(dir + "/link");
  std::filesystem::copy_file(fixture, dir + "/target/libqavtarget.so");
  std::filesystem::create_symlink(dir + "/target/libqavtarget.so", dir + "/link/libqavlink.so");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  void* handle = dlopen("link/libqavlink.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const void* marker = dlsym(handle, "qav_other_translation_marker");
  EXPECT_EQ(ModuleFileNameOf(marker), dir + "/link/libqavlink.so");
  EXPECT_EQ(LoadedModuleFileName("libqavlink.so"), dir + "/link/libqavlink.so");
  std::filesystem::current_path(cwd);
  dlclose(handle);
}
