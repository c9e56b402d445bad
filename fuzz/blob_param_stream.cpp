// A blob parameter takes whatever stream the host hands it. Whatever the
// bytes and the stream's position, loading gives a blob of exactly those
// bytes, and saving gives them back, positioned at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/qav_dbparams.h"
#include "platform/com/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  ComPtr<IStream> stream = CreateMemoryStream(bytes);
  if (size > 0 && stream->Seek(data[0] % (size + 1), STREAM_SEEK_SET, nullptr) != S_OK) std::abort();
  TParams params;
  TParam* param = params.AddParam();
  ComPtr<TQAVParam> blob(TQAVParam::CreateWithParam(param));
  blob->LoadFromStream(stream.get());
  if (param->DataType() != ftBlob) std::abort();
  const auto held = VarArrayBytes(param->Value());
  if (std::vector<std::uint8_t>(held.begin(), held.end()) != bytes) std::abort();

  ComPtr<IStream> saved;
  blob->SaveToStream(saved.put());
  std::uint64_t position = 0;
  if (!saved || saved->Seek(0, STREAM_SEEK_CUR, &position) != S_OK || position != size) std::abort();
  if (ReadStreamBytes(saved.get()) != bytes) std::abort();
  return 0;
}
