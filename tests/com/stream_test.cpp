// IStream over our streams and our streams over IStream: reading, writing, seeking, copying, ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/stream.h"
#include "platform/rtl/exceptions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t PositionOf(IStream* s) {
  std::uint64_t position = 0;
  EXPECT_EQ(s->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
  return position;
}

void WriteText(IStream* s, const char* text) {
  std::uint32_t written = 0;
  ASSERT_EQ(s->Write(text, static_cast<std::uint32_t>(std::strlen(text)), &written), S_OK);
  ASSERT_EQ(written, std::strlen(text));
}

// The stream behaviour every IStream here shares, run over each kind.
class IStreamContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      stream = CreateMemoryStream();
    } else {
      memory = NewObject<TMemoryStream>();
      stream = ComPtr<IStream>(NewObject<TStreamAdapter>(memory, soOwned));
    }
  }
  ComPtr<IStream> stream;
  TMemoryStream* memory = nullptr;
};

TEST_P(IStreamContract, ReadsWhatWasWrittenAndSeeksFromEachOrigin) {
  WriteText(stream.get(), "hello world");
  std::uint64_t position = 0;
  ASSERT_EQ(stream->Seek(-5, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 6u);
  char buf[16] = {};
  std::uint32_t read = 0;
  ASSERT_EQ(stream->Read(buf, sizeof buf, &read), S_OK);  // short read at the end is not a failure
  EXPECT_EQ(std::string(buf, read), "world");
  ASSERT_EQ(stream->Seek(-11, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Seek(0, 7, &position), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(PositionOf(stream.get()), 0u);
  EXPECT_EQ(ReadStreamBytes(stream.get()), Bytes(std::begin("hello world"), std::end("hello world") - 1));
}

TEST_P(IStreamContract, WritingBeyondTheEndFillsTheGapWithZeros) {
  ASSERT_EQ(stream->Seek(3, STREAM_SEEK_SET, nullptr), S_OK);
  WriteText(stream.get(), "x");
  EXPECT_EQ(ReadStreamBytes(stream.get()), (Bytes{0, 0, 0, 'x'}));
  ASSERT_EQ(stream->SetSize(2), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize, 2u);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  // The streams have no name: a caller asking for one gets nil to free.
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
}

TEST_P(IStreamContract, CopyToMovesUpToTheCountFromThePosition) {
  WriteText(stream.get(), "0123456789");
  stream->Seek(2, STREAM_SEEK_SET, nullptr);
  ComPtr<IStream> target = CreateMemoryStream();
  std::uint64_t read = 0, written = 0;
  ASSERT_EQ(stream->CopyTo(target.get(), 5, &read, &written), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(PositionOf(stream.get()), 7u);
  EXPECT_EQ(ReadStreamBytes(target.get()), (Bytes{'2', '3', '4', '5', '6'}));
  ASSERT_EQ(stream->CopyTo(target.get(), 100, &read, &written), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(stream->CopyTo(nullptr, 1, &read, &written), STG_E_INVALIDPOINTER);
}

TEST_P(IStreamContract, RegionsCannotBeLockedAndTheParentIsOffered) {
  EXPECT_EQ(stream->LockRegion(0, 1, STGLOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->UnlockRegion(0, 1, STGLOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  ComPtr<ISequentialStream> sequential = stream.Query<ISequentialStream>();
  ASSERT_TRUE(sequential);
  std::uint32_t written = 0;
  EXPECT_EQ(sequential->Write("ab", 2, &written), S_OK);
  EXPECT_EQ(ReadStreamBytes(stream.get()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Streams, IStreamContract, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Adapter"; });

TEST(MemoryStream, ClonesShareTheMemoryWithTheirOwnPosition) {
  ComPtr<IStream> stream = CreateMemoryStream({1, 2, 3});
  stream->Seek(1, STREAM_SEEK_SET, nullptr);
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  EXPECT_EQ(PositionOf(clone.get()), 1u);
  std::uint8_t nine = 9;
  clone->Write(&nine, 1, nullptr);
  EXPECT_EQ(PositionOf(stream.get()), 1u);
  EXPECT_EQ(ReadStreamBytes(stream.get()), (Bytes{1, 9, 3}));
}

// Tells when it is destroyed.
class WatchedStream : public TMemoryStream {
 public:
  explicit WatchedStream(bool& destroyed) : destroyed_(destroyed) {}
  ~WatchedStream() override { destroyed_ = true; }

 private:
  bool& destroyed_;
};

TEST(StreamAdapter, OwnsTheStreamOnlyWhenAskedTo) {
  bool destroyed = false;
  auto* watched = NewObject<WatchedStream>(destroyed);
  { ComPtr<IStream> adapter(NewObject<TStreamAdapter>(watched, soReference)); }
  EXPECT_FALSE(destroyed);
  { ComPtr<IStream> adapter(NewObject<TStreamAdapter>(watched, soOwned)); }
  EXPECT_TRUE(destroyed);
}

TEST(StreamAdapter, WritesThroughToTheStreamAndCannotClone) {
  TMemoryStream memory;
  ComPtr<IStream> adapter(NewObject<TStreamAdapter>(&memory));
  WriteText(adapter.get(), "abc");
  EXPECT_EQ(memory.Size(), 3);
  EXPECT_EQ(std::memcmp(memory.Memory(), "abc", 3), 0);
  ComPtr<IStream> clone;
  EXPECT_EQ(adapter->Clone(clone.put()), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
}

TEST(OleStream, GivesAStreamOverAnIStream) {
  ComPtr<IStream> inner = CreateMemoryStream();
  TOleStream stream(inner.get());
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.Size(), 6);
  stream.SetPosition(2);
  char buf[4] = {};
  stream.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_THROW(stream.ReadBuffer(buf, 1), EReadError);
  stream.SetSize(1);
  EXPECT_EQ(ReadStreamBytes(inner.get()), Bytes{'a'});
  try {
    stream.Seek(-5, soBeginning);
    ADD_FAILURE() << "seek before the start";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), STG_E_INVALIDFUNCTION);
  }
}

}  // namespace
