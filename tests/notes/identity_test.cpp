// The notes module's identity: its files, title, key and versions.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "moduleinfo/vorn_moduleinfo.h"
#include "notes/vorn_func.h"
#include "platform/rtl/modules.h"

namespace {
const String kBinDir = String(QAV_BINARY_DIR) + "/bin";
const String kOtherTranslation = String(QAV_FIXTURE_DIR) + "/qav_other_translation.so";
}  // namespace

TEST(Identity, OwnFilesAreFoundBesideTheModulesOwnFile) {
  // Linked into this test program, the module's own file is the program.
  String path, folder, database;
  ASSERT_TRUE(GetOwnPath(path));
  EXPECT_EQ(path, HostProgramPath());
  ASSERT_TRUE(GetOwnFolder(folder));
  EXPECT_EQ(folder, kBinDir);
  ASSERT_TRUE(GetDatabasePath(database));
  EXPECT_EQ(database, kBinDir + "/vorn.db3");
}

TEST(Identity, VersionsComeFromTheRussianTranslationOnly) {
  EXPECT_EQ(FileVersionOf(String(QAV_MODULE_DIR) + "/VornTNVED.so"), QAV_PROJECT_VERSION);
  EXPECT_EQ(FileVersionOf(kOtherTranslation), "0.0.0.0");
  EXPECT_EQ(VersionInfoValue(kOtherTranslation, "FileVersion"), "");
  EXPECT_EQ(FileVersionOf("/nonexistent/VornTNVED.so"), "0.0.0.0");
  // The test program carries no version block of its own.
  EXPECT_EQ(GetOwnVersion(), "0.0.0.0");
}

TEST(Identity, LoadedModulesAreFoundByName) {
  EXPECT_EQ(LoadedModulePath(""), HostProgramPath());
  EXPECT_EQ(LoadedModulePath("qav_nothing_loaded.so"), "qav_nothing_loaded.so");
  void* handle = dlopen(kOtherTranslation.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(LoadedModulePath("qav_other_translation.so"), kOtherTranslation);
  EXPECT_EQ(FileVersionOf("qav_other_translation.so"), "0.0.0.0");
  dlclose(handle);
}

TEST(Identity, TitleAndKey) {
  EXPECT_EQ(GetModuleTitle(), "Ворнель");
  EXPECT_EQ(GetModuleKey().rfind("VornTNVED", 0), 0u);
}
