#include "platform/db/variant_codec.h"

#include <vector>

#include "platform/rtl/exceptions.h"

namespace dbcore {

namespace {

constexpr int kMaxArrayDepth = 8;
constexpr std::int32_t kMaxDims = 8;

void WriteValue(ByteWriter& w, const OleVariant& v, int depth);

void WriteArray(ByteWriter& w, const OleVariant& v, int depth) {
  if (depth >= kMaxArrayDepth) ByteReader::Fail("variant arrays nested too deeply");
  std::int32_t dims = VarArrayDimCount(v);
  w.Put<std::uint16_t>(std::uint16_t(dims));
  std::vector<std::int32_t> lo(static_cast<std::size_t>(dims)), hi(static_cast<std::size_t>(dims));
  for (std::int32_t d = 0; d < dims; ++d) {
    lo[std::size_t(d)] = VarArrayLowBound(v, d + 1);
    hi[std::size_t(d)] = VarArrayHighBound(v, d + 1);
    w.Put<std::int32_t>(lo[std::size_t(d)]);
    w.Put<std::int32_t>(hi[std::size_t(d)]);
  }
  for (std::int32_t d = 0; d < dims; ++d)
    if (hi[std::size_t(d)] < lo[std::size_t(d)]) return;
  std::vector<std::int32_t> idx(lo);
  for (;;) {
    WriteValue(w, dims == 1 ? v.GetElement(idx[0]) : v.GetElement(idx), depth + 1);
    std::int32_t d = dims - 1;
    while (d >= 0 && idx[std::size_t(d)] == hi[std::size_t(d)]) {
      idx[std::size_t(d)] = lo[std::size_t(d)];
      --d;
    }
    if (d < 0) return;
    ++idx[std::size_t(d)];
  }
}

void WriteValue(ByteWriter& w, const OleVariant& in, int depth) {
  const OleVariant v = in.IsByRef() ? in.Deref() : in;
  TVarType t = v.Type();
  w.Put<std::uint16_t>(t);
  if (v.IsArray()) {
    WriteArray(w, v, depth);
    return;
  }
  switch (t) {
    case varEmpty:
    case varNull: return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
    case varError: w.Put<std::int64_t>(v.AsInt64()); return;
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64: w.Put<std::uint64_t>(std::uint64_t(v.AsInt64())); return;
    case varSingle:
    case varDouble: w.Put<double>(v.AsDouble()); return;
    case varDate: w.Put<double>(v.AsDateTime()); return;
    case varCurrency: w.Put<std::int64_t>(v.AsCurrency().Scaled); return;
    case varBoolean: w.Put<std::uint8_t>(v.AsBoolean() ? 1 : 0); return;
    case varString: w.PutString(v.AsAnsiString().Bytes()); return;
    case varOleStr:
    case varUString: w.PutString(v.AsString()); return;
    default: ByteReader::Fail("a variant of this type cannot be stored");
  }
}

OleVariant ReadValue(ByteReader& r, int depth);

OleVariant ReadArray(ByteReader& r, TVarType elem, int depth) {
  if (depth >= kMaxArrayDepth) ByteReader::Fail("variant arrays nested too deeply");
  std::int32_t dims = r.Get<std::uint16_t>();
  if (dims < 1 || dims > kMaxDims) ByteReader::Fail("bad variant array dimensions");
  std::vector<std::int32_t> bounds;
  std::uint64_t count = 1;
  for (std::int32_t d = 0; d < dims; ++d) {
    std::int32_t lo = r.Get<std::int32_t>(), hi = r.Get<std::int32_t>();
    std::int64_t n = std::int64_t(hi) - lo + 1;
    if (n < 0) ByteReader::Fail("bad variant array bounds");
    count *= std::uint64_t(n);
    // Every element takes at least its two-byte type code.
    if (count > r.Remaining() / 2 + 1) ByteReader::Fail("variant array larger than its data");
    bounds.push_back(lo);
    bounds.push_back(hi);
  }
  OleVariant a;
  try {
    a = VarArrayCreate(bounds, elem);
  } catch (const Exception&) {
    ByteReader::Fail("bad variant array type");
  }
  if (count == 0) return a;
  std::vector<std::int32_t> idx;
  for (std::int32_t d = 0; d < dims; ++d) idx.push_back(bounds[std::size_t(2 * d)]);
  for (std::uint64_t i = 0; i < count; ++i) {
    OleVariant e = ReadValue(r, depth + 1);
    try {
      if (dims == 1) a.PutElement(idx[0], e);
      else a.PutElement(idx, e);
    } catch (const Exception&) {
      ByteReader::Fail("bad variant array element");
    }
    for (std::int32_t d = dims - 1; d >= 0; --d) {
      if (idx[std::size_t(d)] < bounds[std::size_t(2 * d + 1)]) {
        ++idx[std::size_t(d)];
        break;
      }
      idx[std::size_t(d)] = bounds[std::size_t(2 * d)];
    }
  }
  return a;
}

OleVariant ReadValue(ByteReader& r, int depth) {
  TVarType t = r.Get<std::uint16_t>();
  if (t & varArray) return ReadArray(r, TVarType(t & varTypeMask), depth);
  switch (t) {
    case varEmpty: return OleVariant();
    case varNull: return OleVariant::Null();
    case varSmallint: return OleVariant(std::int16_t(r.Get<std::int64_t>()));
    case varInteger: return OleVariant(std::int32_t(r.Get<std::int64_t>()));
    case varShortInt: return OleVariant(std::int8_t(r.Get<std::int64_t>()));
    case varInt64: return OleVariant(r.Get<std::int64_t>());
    case varError: return OleVariant::FromError(HRESULT(r.Get<std::int64_t>()));
    case varByte: return OleVariant(std::uint8_t(r.Get<std::uint64_t>()));
    case varWord: return OleVariant(std::uint16_t(r.Get<std::uint64_t>()));
    case varLongWord: return OleVariant(std::uint32_t(r.Get<std::uint64_t>()));
    case varUInt64: return OleVariant(r.Get<std::uint64_t>());
    case varSingle: return OleVariant(float(r.Get<double>()));
    case varDouble: return OleVariant(r.Get<double>());
    case varDate: return OleVariant::FromDate(r.Get<double>());
    case varCurrency: return OleVariant(Currency::FromScaled(r.Get<std::int64_t>()));
    case varBoolean: return OleVariant(r.Get<std::uint8_t>() != 0);
    case varString: return OleVariant(AnsiString::FromBytes(String(r.GetString())));
    case varOleStr: return OleVariant(VarAsType(OleVariant(String(r.GetString())), varOleStr));
    case varUString: return OleVariant(String(r.GetString()));
    default: ByteReader::Fail("unknown variant type");
  }
}

}  // namespace

void ByteReader::Need(std::size_t n) const {
  if (n > size_ - pos_) Fail("unexpected end of data");
}

void ByteReader::Fail(const char* what) { throw EDatabaseError(String("Invalid data packet: ") + what); }

void WriteVariant(ByteWriter& w, const OleVariant& v) { WriteValue(w, v, 0); }

OleVariant ReadVariant(ByteReader& r) { return ReadValue(r, 0); }

void EncodeVariant(const OleVariant& v, std::string& out) {
  ByteWriter w(out);
  WriteVariant(w, v);
}

OleVariant DecodeVariant(std::string_view bytes) {
  ByteReader r(bytes);
  OleVariant v = ReadVariant(r);
  if (!r.AtEnd()) ByteReader::Fail("trailing bytes after a variant");
  return v;
}

}  // namespace dbcore
