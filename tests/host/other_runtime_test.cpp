// qavhost, built with this build's compiler and C++ library, drives a module
// folder built with another C++ run time (scripts/test.sh builds one with
// clang and libc++), named by the build setting QAV_OTHER_RUNTIME_MODULE_DIR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/run_qavhost.h"
#include "tests/support/scratch_dir.h"

#ifdef QAV_OTHER_RUNTIME_MODULE_DIR

namespace {

namespace fs = std::filesystem;

TEST(OtherRuntimeModule, QavhostShowsACodeAndListsTheTables) {
  const ScratchDir scratch;
  const fs::path dir = scratch.Path();
  const String module = QAV_OTHER_RUNTIME_MODULE_DIR;
  const String settings = (dir / "qavhost.ini").string();
  std::ofstream(settings) << "";

  const RunResult shown =
      RunQavhost(dir, {"show", "0101", "--module", module, "--config", settings, "--out", (dir / "pages").string()});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  const String page = shown.out.substr(0, shown.out.find('\n'));
  EXPECT_EQ(fs::path(page).filename(), "tnved-0101.html") << shown.out;
  EXPECT_NE(ReadWholeFile(page).find("0101"), String::npos) << page;

  const RunResult tables = RunQavhost(dir, {"tables", "--module", module, "--config", settings});
  ASSERT_EQ(tables.exitCode, 0) << tables.err;
  EXPECT_EQ(tables.err, "");
  for (const char* line : {"Database Пояснения\n", "  Alias Пояснения ", "  Table vorn_text \"Пояснения. Текст\"",
                           "  Table vorn_images \"Пояснения. Картинки\""})
    EXPECT_NE(tables.out.find(line), String::npos) << line << "\nin:\n" << tables.out;
  EXPECT_EQ(tables.out.find("Refused"), String::npos) << tables.out;
}

}  // namespace

#endif
