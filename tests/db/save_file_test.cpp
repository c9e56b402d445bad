// Saving a client data set to a file: whatever fails (the data set's state,
// a write, the process itself), the previous file stays whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "db_fixture.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class SaveToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "table.cds").string();
  }

  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the folder besides the saved file.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path() != path_) names.push_back(e.path().filename().string());
    return names;
  }
  // The number of records of the file, -1 when it does not load.
  int LoadedRecords() const {
    ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
    try {
      copy->LoadFromFile(path_);
    } catch (const Exception&) {
      return -1;
    }
    return copy->RecordCount();
  }

  ScratchDir scratch_;
  fs::path dir_ = scratch_.Path();
  std::string path_;
};

ObjectPtr<TClientDataSet> ManyRecords(int count) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) rows.push_back({i, "a name of some length", i * 0.5});
  return MakeTable(rows);
}

}  // namespace

TEST_F(SaveToFile, ADataSetThatCannotBeSavedLeavesTheFileAlone) {
  MakeTable({{1, "a", 1}, {2, "b", 2}})->SaveToFile(path_);
  const std::string before = Bytes();
  auto closed = MakeTable({{3, "c", 3}});
  closed->Close();
  EXPECT_THROW(closed->SaveToFile(path_), EDatabaseError);
  auto editing = MakeTable({{4, "d", 4}});
  editing->Edit();
  EXPECT_THROW(editing->SaveToFile(path_), EDatabaseError);
  EXPECT_THROW(editing->SaveToFile(path_, dfXML), EDatabaseError);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

TEST_F(SaveToFile, AFailingWriteLeavesThePreviousFileWhole) {
  MakeTable({{1, "a", 1}, {2, "b", 2}})->SaveToFile(path_);
  const std::string before = Bytes();
  auto big = ManyRecords(20000);
  // A file-size limit below the new file's size makes a write fail part of
  // the way through.
  const int code = ExitCodeUnderFileSizeLimit(before.size() * 4, [&] {
    try {
      big->SaveToFile(path_);
    } catch (const EOSError& e) {
      return e.Message().find(path_) != std::string::npos && e.ErrorCode() == EFBIG ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0) << "1: the save succeeded; 2: the error does not name the file and EFBIG";
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

TEST_F(SaveToFile, AProcessKilledMidSaveLeavesAFileThatLoads) {
  auto big = ManyRecords(30000);
  big->SaveToFile(path_);
  const std::size_t size = fs::file_size(path_);
  ASSERT_GT(size, 500000u);
  for (int kill = 0; kill < 12; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) big->SaveToFile(path_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * kill));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(LoadedRecords(), 30000) << "after kill " << kill;
  }
  // Each killed save left at most its temporary file, which the next save
  // removes: its process no longer runs.
  big->SaveToFile(path_);
  EXPECT_EQ(Others(), std::vector<std::string>{});
}
