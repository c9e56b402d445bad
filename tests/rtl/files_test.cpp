// File names and files: the parts of a path, existence, ages, folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "locale_fixture.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "tests/support/scratch_dir.h"

namespace {

class Files : public ::testing::Test {
 protected:
  String Path(const String& name) const { return dir_ / name; }
  String Touch(const String& name) const {
    std::ofstream(Path(name)) << "x";
    return Path(name);
  }

  ScratchDir dir_;
};

// Sets a path's modification time, of the link itself when `ofLink`.
void SetModified(const String& path, std::int64_t seconds, bool ofLink) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, ofLink ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

}  // namespace

TEST(FileNames, PartsOfAPath) {
  const struct {
    const char* name;
    const char* path;
    const char* dir;
    const char* file;
    const char* ext;
  } cases[] = {{"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
               {"/a/b/", "/a/b/", "/a/b", "", ""},
               {"/c.txt", "/", "/", "c.txt", ".txt"},
               {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
               {"/a.d/file", "/a.d/", "/a.d", "file", ""},
               {"", "", "", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
}

TEST(FileNames, ExtensionsAndDelimiters) {
  EXPECT_EQ(ChangeFileExt("/m/VornTNVED.so", ".cfg"), "/m/VornTNVED.cfg");
  EXPECT_EQ(ChangeFileExt("/a.d/file", ".x"), "/a.d/file.x");
  EXPECT_EQ(ChangeFileExt("f.txt", ""), "f");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
}

TEST_F(Files, ExistenceFollowsSymbolicLinks) {
  const String file = Touch("f");
  ASSERT_EQ(symlink(file.c_str(), Path("to-file").c_str()), 0);
  ASSERT_EQ(symlink(dir_.Name().c_str(), Path("to-dir").c_str()), 0);
  ASSERT_EQ(symlink(Path("gone").c_str(), Path("dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(Path("to-file")));
  EXPECT_FALSE(FileExists(Path("dangling")));
  EXPECT_FALSE(FileExists(dir_.Name()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(Path("to-dir")));
  EXPECT_FALSE(DirectoryExists(file));
  TDateTime age = 1;
  EXPECT_FALSE(FileAge(Path("dangling"), age));
  EXPECT_EQ(age, 1);
}

TEST_F(Files, FileAgeIsTheTargetsTimeInLocalTime) {
  ScopedTimeZone zone("QAV-3");
  const String file = Touch("vorn.db3");
  ASSERT_EQ(symlink(file.c_str(), Path("link.db3").c_str()), 0);
  SetModified(file, 1551794829, false);           // 2019-03-05 14:07:09 UTC
  SetModified(Path("link.db3"), 1000000000, true);  // the link's own time must not count
  TDateTime age = 0;
  ASSERT_TRUE(FileAge(Path("link.db3"), age));
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", age, TFormatSettings()), "05.03.2019 17:07:09");
}

TEST_F(Files, ForceDirectoriesAndDeleteFile) {
  const String deep = Path("a/b/c");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep + "/"));  // already there
  EXPECT_FALSE(ForceDirectories(Touch("plain") + "/sub"));
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_TRUE(DeleteFile(Path("plain")));
  EXPECT_FALSE(FileExists(Path("plain")));
  EXPECT_FALSE(DeleteFile(Path("plain")));
  EXPECT_FALSE(DeleteFile(deep));
}

TEST_F(Files, ASaveRemovesOnlyItsOwnTemporaryFilesLeftByProcessesThatEnded) {
  const String file = Touch("t.cds");
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const String dead = std::to_string(ended);
  const String alive = std::to_string(getppid());
  // A save's own temporary files are "NAME.~qavsave.PID.N".
  const std::vector<String> stale{file + ".~qavsave." + dead + ".1", file + ".~qavsave." + dead + ".17"};
  const std::vector<String> kept{
      file + ".~qavsave." + alive + ".1",  // a save under way in a running process
      file + ".tmp999999",                 // names a user may pick
      file + ".tmp" + dead,
      file + ".tmp" + dead + ".2",
      file + ".~qavsave." + dead,          // not quite the form of a save
      file + ".~qavsave." + dead + ".",
      file + ".~qavsave." + dead + ".1x",
      file + ".~qavsave.x" + dead + ".1",
      Path("u.cds.~qavsave." + dead + ".1"),  // another file's
  };
  for (const String& name : stale) std::ofstream(name) << "half";
  for (const String& name : kept) std::ofstream(name) << "mine";
  SaveFileAtomically(file, [](TStream& out) { out.WriteBuffer("new", 3); });
  for (const String& name : stale) EXPECT_FALSE(FileExists(name)) << name;
  for (const String& name : kept) EXPECT_TRUE(FileExists(name)) << name;
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}
