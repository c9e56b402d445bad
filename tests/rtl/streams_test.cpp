// Memory and file streams: reading, writing, seeking, copying and file modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/support/scratch_dir.h"

namespace {

// A fresh directory for the test's files, removed afterwards.
class StreamFiles : public ::testing::Test {
 protected:
  String Path(const char* name) const { return dir_ / name; }

  ScratchDir dir_;
};

}  // namespace

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Seek(-2, soEnd), 3);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);  // a short read says how much it moved
  EXPECT_EQ(String(buf, 2), "lo");
  s.Seek(8, soBeginning);
  s.WriteBuffer("!", 1);  // writing past the end fills the gap with zeros
  EXPECT_EQ(s.Size(), 9);
  EXPECT_EQ(s.Memory()[6], 0);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Seek(-10, soCurrent), 0);
}

TEST(MemoryStream, ShortTransfersRaise) {
  TStringStream s("abc");
  char buf[4];
  try {
    s.ReadBuffer(buf, 4);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  s.SetPosition(0);
  s.ReadBuffer(buf, 0);
  s.ReadBuffer(buf, 3);
  EXPECT_EQ(String(buf, 3), "abc");
  s.Seek(1, soBeginning);
  s.WriteString("XYZ");
  EXPECT_EQ(s.DataString(), "aXYZ");
}

TEST(MemoryStream, CopyFromTakesACountOrTheWholeSource) {
  TStringStream source("0123456789");
  TStringStream target;
  source.SetPosition(4);
  EXPECT_EQ(target.CopyFrom(source, 3), 3);
  EXPECT_EQ(target.DataString(), "456");
  EXPECT_EQ(target.CopyFrom(source, 0), 10);  // 0: all of it, from its start
  EXPECT_EQ(target.DataString(), "4560123456789");
  EXPECT_THROW(target.CopyFrom(source, 1), EReadError);
}

TEST_F(StreamFiles, MemoryStreamFileRoundTrip) {
  TMemoryStream out;
  const String data("bin\0ary\xff", 8);
  out.WriteBuffer(data.data(), 8);
  out.SaveToFile(Path("data.bin"));
  TMemoryStream in;
  in.WriteBuffer("stale", 5);
  in.LoadFromFile(Path("data.bin"));
  EXPECT_EQ(in.Position(), 0);
  EXPECT_EQ(String(reinterpret_cast<const char*>(in.Memory()), static_cast<std::size_t>(in.Size())), data);
}

TEST_F(StreamFiles, FileModes) {
  {
    TFileStream f(Path("f"), fmCreate);
    f.WriteBuffer("abcdef", 6);
  }
  {
    TFileStream f(Path("f"), fmOpenReadWrite);
    f.Seek(2, soBeginning);
    f.WriteBuffer("XY", 2);
    f.SetSize(5);
    EXPECT_EQ(f.Size(), 5);
  }
  {
    TFileStream f(Path("f"), fmOpenRead);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_EQ(String(buf), "abXYe");
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
  }
  {
    TFileStream f(Path("f"), fmOpenWrite);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    f.WriteBuffer("Q", 1);
  }
  {
    TFileStream f(Path("f"), fmCreate);  // creating again empties the file
    EXPECT_EQ(f.Size(), 0);
  }
}

TEST_F(StreamFiles, OpenFailuresNameTheFile) {
  const String missing = Path("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream f(Path("no/such/dir"), fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("Cannot create file \"" + Path("no/such/dir") + "\"."), String::npos);
  }
}
