// The project's scripts, run against stand-ins for the commands they call:
// set-up without root, and the benchmark runner with benchmarks that miss
// their goals, and the layer and source checks over small trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
  }

  // Writes an executable shell script.
  void Script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string Read(const fs::path& path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs a command line with the stand-ins first on PATH; its exit status.
  int Run(const std::string& command) {
    const std::string line = "PATH='" + (dir_ / "bin").string() + "':/usr/bin:/bin " + command + " >'" +
                             (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the layer check over a tree of a few empty files, once for each
  // case, with one include added to one of them: the check passes, or
  // fails naming the file, its line, the include and the refusal.
  struct LayerCase {
    const char* file;
    const char* include;
    const char* refusal;  // nullptr: the include is allowed
  };
  void CheckLayers(std::initializer_list<LayerCase> cases) {
    const fs::path tree = dir_ / "tree";
    for (const LayerCase& c : cases) {
      fs::remove_all(tree);
      for (const char* file : {"host/main.cpp", "host/host_server.h", "host/db/host_databases.h",
                               "host/db/host_databases.cpp", "host/notes/notes_text.h", "host/notes/notes_text.cpp",
                               "table/cdsTable.h", "table/cdsTable.cpp", "framework/qavcom.cpp", "framework/qavcom.h",
                               "platform/rtl/text.h"}) {
        fs::create_directories((tree / file).parent_path());
        std::ofstream(tree / file) << "// empty\n";
      }
      std::ofstream(tree / c.file) << "#include <string>\n#include \"" << c.include << "\"\n";
      const int status = Run("python3 '" + source_ + "/scripts/check_layers.py' --root '" + tree.string() + "'");
      const std::string err = Read(dir_ / "err");
      if (c.refusal == nullptr) {
        EXPECT_EQ(status, 0) << c.file << " " << c.include << err;
        EXPECT_EQ(err, "");
        continue;
      }
      EXPECT_EQ(status, 1) << c.file << " " << c.include;
      EXPECT_NE(err.find(std::string(c.file) + ":2: includes " + c.include), std::string::npos) << err;
      EXPECT_NE(err.find(c.refusal), std::string::npos) << c.refusal << "\n" << err;
    }
  }

  ScratchDir scratch_;
  fs::path dir_ = scratch_.Path();
  const std::string source_ = QAV_SOURCE_DIR;
};

}  // namespace

TEST_F(Tools, SetUpWithoutRootNamesWhatToInstallInOneLine) {
  // Every package reads as missing, the user is not root, and sudo and
  // apt-get record that they were called.
  Script(dir_ / "bin/dpkg-query", "exit 1");
  Script(dir_ / "bin/id", "echo 1000");
  Script(dir_ / "bin/sudo", "touch '" + (dir_ / "called-sudo").string() + "'");
  Script(dir_ / "bin/apt-get", "touch '" + (dir_ / "called-apt-get").string() + "'");
  EXPECT_EQ(Run("'" + source_ + "/scripts/install-deps.sh'"), 1);
  EXPECT_FALSE(fs::exists(dir_ / "called-sudo"));
  EXPECT_FALSE(fs::exists(dir_ / "called-apt-get"));
  const std::string err = Read(dir_ / "err");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("install them as root with: apt-get install"), std::string::npos) << err;
  EXPECT_NE(err.find("libsqlite3-dev"), std::string::npos) << err;
  EXPECT_EQ(Read(dir_ / "out"), "");
}

TEST_F(Tools, SetUpBuildsTheModuleAndTheHostAloneUnlessAskedForMore) {
  // Every package reads as installed (each one asked about is recorded), and
  // cmake records how it was called.
  const fs::path asked = dir_ / "asked", calls = dir_ / "cmake-calls";
  Script(dir_ / "bin/dpkg-query", "echo \"$3\" >>'" + asked.string() + "'; printf 'install ok installed'");
  Script(dir_ / "bin/cmake", "echo \"$*\" >>'" + calls.string() + "'");
  struct Case {
    const char* environment;
    const char* configured;
    bool testPackages;
  };
  const Case cases[] = {
      {"", "-DQAV_TESTS=OFF -DQAV_BENCH=OFF", false},
      {"QAV_TESTS=ON ", "-DQAV_TESTS=ON -DQAV_BENCH=OFF", true},
      {"QAV_BENCH=ON ", "-DQAV_TESTS=OFF -DQAV_BENCH=ON", true},
  };
  for (const Case& c : cases) {
    fs::remove(asked);
    fs::remove(calls);
    EXPECT_EQ(Run(std::string(c.environment) + "'" + source_ + "/scripts/setup.sh'"), 0) << Read(dir_ / "err");
    const std::string cmake = Read(calls);
    EXPECT_NE(cmake.find(c.configured), std::string::npos) << c.environment << cmake;
    EXPECT_NE(cmake.find("--build build"), std::string::npos) << cmake;
    const std::string packages = Read(asked);
    EXPECT_NE(packages.find("libsqlite3-dev"), std::string::npos) << packages;
    EXPECT_NE(packages.find("libcpp-httplib-dev"), std::string::npos) << packages;
    for (const char* package : {"libgtest-dev", "libbenchmark-dev", "clang", "chromium", "postgresql"})
      EXPECT_EQ(packages.find(std::string(package) + "\n") != std::string::npos, c.testPackages)
          << c.environment << package;
  }
}

TEST_F(Tools, EveryBenchmarkRunsAndTheMissedGoalsComeLast) {
  fs::create_directories(dir_ / "benchmarks");
  Script(dir_ / "benchmarks/bench_a", "echo 'ratio a/ref = 9.000 (goal <= 1.00): NOT met'; exit 1");
  Script(dir_ / "benchmarks/bench_b", "echo 'ratio b/ref = 0.500 (goal <= 1.00): met'");
  Script(dir_ / "benchmarks/bench_c", "echo '  load / read   7.00  [<= 3] NOT MET'; exit 0");
  EXPECT_EQ(Run("'" + source_ + "/scripts/run-benchmarks.sh' '" + (dir_ / "benchmarks").string() + "'"), 1);
  const std::string out = Read(dir_ / "out");
  for (const char* ran : {"== bench_a", "== bench_b", "== bench_c"}) EXPECT_NE(out.find(ran), std::string::npos) << out;
  const std::size_t summary = out.find("Missed goals:");
  ASSERT_NE(summary, std::string::npos) << out;
  EXPECT_GT(summary, out.find("== bench_c"));
  const std::string tail = out.substr(summary);
  EXPECT_NE(tail.find("bench_a: ratio a/ref = 9.000 (goal <= 1.00): NOT met"), std::string::npos) << tail;
  EXPECT_NE(tail.find("bench_c: load / read   7.00  [<= 3] NOT MET"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("bench_b:"), std::string::npos) << tail;

  fs::remove(dir_ / "benchmarks/bench_a");
  fs::remove(dir_ / "benchmarks/bench_c");
  EXPECT_EQ(Run("'" + source_ + "/scripts/run-benchmarks.sh' '" + (dir_ / "benchmarks").string() + "'"), 0);
  EXPECT_NE(Read(dir_ / "out").find("Every goal was met."), std::string::npos);
}

TEST_F(Tools, TheLayerCheckRefusesRelativeIncludesAndTheFrameworkReachingItsUnits) {
  CheckLayers({
      {"host/main.cpp", "../table/cdsTable.h", "includes ../table/cdsTable.h from its own folder"},
      {"host/main.cpp", "../table/cdsTable.h", "the host layer may not include the units layer"},
      {"table/cdsTable.cpp", "cdsTable.h", "includes cdsTable.h from its own folder"},
      {"framework/qavcom.cpp", "table/cdsTable.h", "the framework layer may not include the units layer"},
      {"framework/qavcom.cpp", "platform/rtl/text.h", nullptr},
      {"table/cdsTable.cpp", "framework/qavcom.h", nullptr},
      {"host/main.cpp", "platform/rtl/text.h", nullptr},
  });
}

TEST_F(Tools, TheSourceCheckRefusesASourceNoListNamesAndAListByPattern) {
  // A tree whose lists name some of its sources; each case adds one file.
  const fs::path tree = dir_ / "tree";
  struct Case {
    const char* file;
    const char* text;
    const char* refusal;  // nullptr: the tree passes
  };
  const Case cases[] = {
      {"tests/rtl/text_test.cpp", "// listed\n", nullptr},
      {"tests/rtl/forgotten_test.cpp", "", "tests/rtl/forgotten_test.cpp: no CMake list below tests/ names it"},
      {"tests/host/notes/c_face.c", "", "tests/host/notes/c_face.c: no CMake list below tests/ names it"},
      {"bench/forgotten.cpp", "", "bench/forgotten.cpp: no CMake list below bench/ names it"},
      {"fuzz/forgotten.cpp", "", "fuzz/forgotten.cpp: no CMake list below fuzz/ names it"},
      // Named in a comment only, or in another top folder's list, it is named by none.
      {"tests/rtl/commented_test.cpp", "", "tests/rtl/commented_test.cpp: no CMake list below tests/ names it"},
      {"bench/named_test.cpp", "", "bench/named_test.cpp: no CMake list below bench/ names it"},
      {"fuzz/CMakeLists.txt", "file(GLOB QAV_FUZZ_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\n",
       "fuzz/CMakeLists.txt: takes sources by pattern"},
      {"fuzz/words.cpp", "", nullptr},
      // A project of its own, built against an installed tree, may look for
      // what was installed by pattern; its own sources are still named.
      {"tests/install/consumer/CMakeLists.txt",
       "project(consumer)\nfile(GLOB_RECURSE headers ${dir}/*.h)\nadd_executable(c check.cpp)\n", nullptr},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree);
    const std::pair<const char*, const char*> files[] = {
        {"tests/CMakeLists.txt",
         "qav_test(rtl\n  rtl/text_test.cpp # rtl/commented_test.cpp\n  rtl/other_test.cpp)\n"
         "add_library(fixture MODULE \"fixtures/one.cpp\")\nset(named ../bench/named_test.cpp)\n"},
        {"tests/rtl/other_test.cpp", ""},
        {"tests/fixtures/one.cpp", ""},
        {"bench/CMakeLists.txt", "set(QAV_BENCH_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/table_open.cpp)\n"},
        {"bench/table_open.cpp", ""},
        {"fuzz/CMakeLists.txt", "set(QAV_FUZZ_SOURCES\n  words.cpp)\n"},
        {"tests/host/notes/viewer_test.h", ""},
    };
    for (const auto& [file, text] : files) {
      fs::create_directories((tree / file).parent_path());
      std::ofstream(tree / file) << text;
    }
    fs::create_directories((tree / c.file).parent_path());
    std::ofstream(tree / c.file) << c.text;
    const int status = Run("python3 '" + source_ + "/scripts/check_sources.py' --root '" + tree.string() + "'");
    const std::string err = Read(dir_ / "err");
    if (c.refusal == nullptr) {
      EXPECT_EQ(status, 0) << c.file << "\n" << err;
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(status, 1) << c.file;
    EXPECT_NE(err.find(c.refusal), std::string::npos) << c.refusal << "\n" << err;
  }
}

TEST_F(Tools, TheLayerCheckKeepsTheHostsPartsInOrderDatabaseSideNotesHost) {
  CheckLayers({
      {"host/db/host_databases.cpp", "host/host_server.h", "the host-db layer may not include the host layer"},
      {"host/db/host_databases.cpp", "host/notes/notes_text.h",
       "the host-db layer may not include the host-notes layer"},
      {"host/notes/notes_text.cpp", "host/host_server.h", "the host-notes layer may not include the host layer"},
      {"host/db/host_databases.cpp", "table/cdsTable.h", "the host-db layer may not include the units layer"},
      {"host/db/host_databases.cpp", "platform/rtl/text.h", nullptr},
      {"host/notes/notes_text.cpp", "host/db/host_databases.h", nullptr},
      {"host/main.cpp", "host/notes/notes_text.h", nullptr},
      {"host/main.cpp", "host/db/host_databases.h", nullptr},
  });
}
