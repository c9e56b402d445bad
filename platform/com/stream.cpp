#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"

namespace {

// Sets an optional out value.
template <class T, class V>
void Put(T* out, V value) {
  if (out) *out = static_cast<T>(value);
}

// CopyTo for any stream: reads `source` from its position in chunks and
// writes what it read to `target`.
HRESULT CopyStream(IStream* source, IStream* target, std::uint64_t count, std::uint64_t* read,
                   std::uint64_t* written) {
  Put(read, 0);
  Put(written, 0);
  if (!target) return STG_E_INVALIDPOINTER;
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::uint64_t totalRead = 0, totalWritten = 0;
  while (totalRead < count) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk.size(), count - totalRead));
    std::uint32_t got = 0, put = 0;
    HRESULT hr = source->Read(chunk.data(), want, &got);
    if (FAILED(hr)) return hr;
    totalRead += got;
    Put(read, totalRead);
    if (got == 0) break;
    hr = target->Write(chunk.data(), got, &put);
    totalWritten += put;
    Put(written, totalWritten);
    if (FAILED(hr)) return hr;
    if (put < got) return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

// The position a seek lands on, or false when it lies before the start.
bool SeekTarget(std::int64_t base, std::int64_t move, std::int64_t& to) {
  if (__builtin_add_overflow(base, move, &to)) return false;
  return to >= 0;
}

// Memory shared by a memory stream and its clones.
using Block = std::shared_ptr<std::vector<std::uint8_t>>;

class OleMemoryStream : public Implements<TInterfacedObject, IStream> {
 public:
  explicit OleMemoryStream(Block block, std::uint64_t position = 0)
      : block_(std::move(block)), position_(position) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    Put(read, 0);
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    const std::uint64_t size = block_->size();
    const std::uint64_t n = position_ >= size ? 0 : std::min<std::uint64_t>(count, size - position_);
    if (n) std::memcpy(buffer, block_->data() + position_, n);
    position_ += n;
    Put(read, n);
    return S_OK;
  }

  HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override {
    Put(written, 0);
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (count == 0) return S_OK;
    const std::uint64_t end = position_ + count;
    if (end > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) || end < position_)
      return STG_E_MEDIUMFULL;
    try {
      if (end > block_->size()) block_->resize(end);
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    std::memcpy(block_->data() + position_, buffer, count);
    position_ = end;
    Put(written, count);
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override {
    std::int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<std::int64_t>(block_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    std::int64_t to;
    if (!SeekTarget(base, move, to)) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(to);
    Put(newPosition, position_);
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t newSize) override {
    if (newSize > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return STG_E_MEDIUMFULL;
    try {
      block_->resize(newSize);
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) override {
    return CopyStream(this, target, count, read, written);
  }
  HRESULT Commit(std::uint32_t) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, std::uint32_t) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG();
    stat->type = STGTY_STREAM;
    stat->cbSize = block_->size();
    return S_OK;
  }

  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    ComPtr<IStream> copy(NewObject<OleMemoryStream>(block_, position_));
    *clone = copy.Detach();
    return S_OK;
  }

 protected:
  void* GetInterface(const GUID& iid) override {
    if (iid == ISequentialStream::IID) return static_cast<ISequentialStream*>(this);
    return Implements::GetInterface(iid);
  }

 private:
  Block block_;
  std::uint64_t position_;
};

}  // namespace

ComPtr<IStream> CreateMemoryStream(std::vector<std::uint8_t> bytes) {
  return ComPtr<IStream>(NewObject<OleMemoryStream>(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))));
}

std::vector<std::uint8_t> ReadStreamBytes(IStream* stream) {
  if (!stream) OleError(E_POINTER);
  STATSTG stat;
  OleCheck(stream->Stat(&stat, STATFLAG_NONAME));
  OleCheck(stream->Seek(0, STREAM_SEEK_SET, nullptr));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    std::uint32_t got = 0;
    OleCheck(stream->Read(chunk, sizeof chunk, &got));
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// ---- TStreamAdapter ------------------------------------------------------------

TStreamAdapter::TStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : stream_(stream), ownership_(ownership) {}

TStreamAdapter::~TStreamAdapter() {
  if (ownership_ == soOwned && stream_) stream_->Free();
}

HRESULT TStreamAdapter::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  Put(read, 0);
  if (!buffer && count) return STG_E_INVALIDPOINTER;
  return SafeCall(IStream::IID, {}, E_FAIL, [&] { Put(read, stream_->Read(buffer, count)); });
}

HRESULT TStreamAdapter::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
  Put(written, 0);
  if (!buffer && count) return STG_E_INVALIDPOINTER;
  return SafeCall(IStream::IID, {}, STG_E_MEDIUMFULL, [&] {
    const std::int64_t n = stream_->Write(buffer, count);
    Put(written, n);
    return n == count ? S_OK : STG_E_MEDIUMFULL;
  });
}

HRESULT TStreamAdapter::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) {
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  return SafeCall(IStream::IID, {}, E_FAIL, [&] {
    // TStream positions may not go before the start either; check first so
    // that the stream is left where it was.
    const std::int64_t base = origin == STREAM_SEEK_SET ? 0
                              : origin == STREAM_SEEK_CUR ? stream_->Position()
                                                          : stream_->Size();
    std::int64_t to;
    if (!SeekTarget(base, move, to)) return STG_E_INVALIDFUNCTION;
    Put(newPosition, stream_->Seek(to, soBeginning));
    return S_OK;
  });
}

HRESULT TStreamAdapter::SetSize(std::uint64_t newSize) {
  if (newSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return STG_E_MEDIUMFULL;
  return SafeCall(IStream::IID, {}, E_FAIL, [&] { stream_->SetSize(static_cast<std::int64_t>(newSize)); });
}

HRESULT TStreamAdapter::CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read,
                               std::uint64_t* written) {
  return CopyStream(this, target, count, read, written);
}

HRESULT TStreamAdapter::Commit(std::uint32_t) { return S_OK; }

HRESULT TStreamAdapter::Revert() { return S_OK; }

HRESULT TStreamAdapter::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT TStreamAdapter::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT TStreamAdapter::Stat(STATSTG* stat, std::uint32_t) {
  if (!stat) return STG_E_INVALIDPOINTER;
  return SafeCall(IStream::IID, {}, E_FAIL, [&] {
    *stat = STATSTG();
    stat->type = STGTY_STREAM;
    stat->cbSize = static_cast<std::uint64_t>(stream_->Size());
  });
}

HRESULT TStreamAdapter::Clone(IStream** clone) {
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

void* TStreamAdapter::GetInterface(const GUID& iid) {
  if (iid == ISequentialStream::IID) return static_cast<ISequentialStream*>(this);
  return Implements::GetInterface(iid);
}

// ---- TOleStream --------------------------------------------------------------------

TOleStream::TOleStream(IStream* stream) : stream_(stream) {
  if (!stream_) OleError(E_POINTER);
}

std::int64_t TOleStream::Read(void* Buffer, std::int64_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t total = 0;
  while (total < Count) {
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(Count - total, 1 << 30));
    std::uint32_t got = 0;
    OleCheck(stream_->Read(out + total, want, &got));
    total += got;
    if (got < want) break;
  }
  return total;
}

std::int64_t TOleStream::Write(const void* Buffer, std::int64_t Count) {
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  std::int64_t total = 0;
  while (total < Count) {
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(Count - total, 1 << 30));
    std::uint32_t put = 0;
    OleCheck(stream_->Write(in + total, want, &put));
    total += put;
    if (put < want) break;
  }
  return total;
}

std::int64_t TOleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  static const std::uint32_t origins[] = {STREAM_SEEK_SET, STREAM_SEEK_CUR, STREAM_SEEK_END};
  std::uint64_t position = 0;
  OleCheck(stream_->Seek(Offset, origins[Origin], &position));
  return static_cast<std::int64_t>(position);
}

void TOleStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) OleError(STG_E_INVALIDPARAMETER);
  OleCheck(stream_->SetSize(static_cast<std::uint64_t>(NewSize)));
}
