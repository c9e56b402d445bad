// IStream, the COM byte stream, and the streams behind it.
//
// CreateMemoryStream gives a stream over a growable block of memory (its
// clones share the memory and keep their own position). TStreamAdapter
// gives an IStream over a run-time library TStream, and TOleStream the
// reverse, a TStream over an IStream, so that code written for either kind
// of stream can be handed the other.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/widestring.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

constexpr std::uint32_t STREAM_SEEK_SET = 0;
constexpr std::uint32_t STREAM_SEEK_CUR = 1;
constexpr std::uint32_t STREAM_SEEK_END = 2;

constexpr std::uint32_t STGTY_STREAM = 2;
constexpr std::uint32_t STATFLAG_DEFAULT = 0;
constexpr std::uint32_t STATFLAG_NONAME = 1;
constexpr std::uint32_t STGC_DEFAULT = 0;
// Lock types of LockRegion; named apart from the C library's file-lock macros.
constexpr std::uint32_t STGLOCK_WRITE = 1;
constexpr std::uint32_t STGLOCK_EXCLUSIVE = 2;
constexpr std::uint32_t STGLOCK_ONLYONCE = 4;

// What Stat tells of a stream. Times count 100 ns units since 1601, as
// FILETIME does; 0 when unknown.
struct STATSTG {
  WideString pwcsName;
  std::uint32_t type = STGTY_STREAM;
  std::uint64_t cbSize = 0;
  std::uint64_t mtime = 0;
  std::uint64_t ctime = 0;
  std::uint64_t atime = 0;
  std::uint32_t grfMode = 0;
  std::uint32_t grfLocksSupported = 0;
  CLSID clsid;
  std::uint32_t grfStateBits = 0;
};

struct ISequentialStream : IUnknown {
  static constexpr GUID IID = GUID::Literal("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
  // Reads up to `count` bytes; S_OK, with fewer bytes at the end of the stream.
  virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;
};

struct IStream : ISequentialStream {
  static constexpr GUID IID = GUID::Literal("{0000000C-0000-0000-C000-000000000046}");
  // `origin` is one of STREAM_SEEK_*; a position before the start fails
  // with STG_E_INVALIDFUNCTION; one beyond the end is allowed.
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t newSize) = 0;
  // Copies up to `count` bytes from the current position to `target`.
  virtual HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read,
                         std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, std::uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;
};

// A stream over memory holding `bytes`, positioned at 0. Commit and Revert
// do nothing (there is nothing to commit to); regions cannot be locked.
ComPtr<IStream> CreateMemoryStream(std::vector<std::uint8_t> bytes = {});
// The whole content of a stream, whatever its position (left at the end);
// raises EOleSysError when the stream fails.
std::vector<std::uint8_t> ReadStreamBytes(IStream* stream);

enum TStreamOwnership { soReference, soOwned };

// An IStream over a TStream; with soOwned the adapter frees the stream when
// it is released for the last time. Exceptions of the stream answer E_FAIL
// (STG_E_MEDIUMFULL for a failing write). It cannot be cloned, and regions
// cannot be locked.
class TStreamAdapter : public Implements<TInterfacedObject, IStream> {
 public:
  explicit TStreamAdapter(TStream* stream, TStreamOwnership ownership = soReference);
  ~TStreamAdapter() override;

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
  HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t newSize) override;
  HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) override;
  HRESULT Stat(STATSTG* stat, std::uint32_t flags) override;
  HRESULT Clone(IStream** clone) override;

  TStream* Stream() const { return stream_; }

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  TStream* stream_;
  TStreamOwnership ownership_;
};

// A TStream over an IStream (held by a counted reference); failures of the
// IStream raise EOleSysError.
class TOleStream : public TStream {
 public:
  explicit TOleStream(IStream* stream);

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;

  IStream* Stream() const { return stream_.get(); }

 private:
  ComPtr<IStream> stream_;
};
