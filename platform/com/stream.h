// The streams behind IStream, the byte stream of the binary contract
// (platform/oleaut/istream.h).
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
#include "platform/oleaut/istream.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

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
