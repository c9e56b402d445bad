// The project's scripts, run against stand-ins for the commands they call:
// set-up without root, and the benchmark runner with benchmarks that miss
// their goals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
