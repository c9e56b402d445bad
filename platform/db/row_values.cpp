#include "platform/db/row_values.h"

#include <cmath>
#include <limits>

#include "platform/db/db_text.h"
#include "platform/db/variant_codec.h"
#include "platform/rtl/exceptions.h"

namespace dbcore {

namespace {

bool IsTextType(TFieldType type) {
  switch (type) {
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
    case ftOraClob: return true;
    default: return false;
  }
}

bool IsCurrencyType(TFieldType type) { return type == ftCurrency || type == ftBCD || type == ftFMTBcd; }
bool IsDateTimeType(TFieldType type) { return type == ftDateTime || type == ftTimeStamp; }

std::string_view BytesOf(const OleVariant& v, String& holder) {
  if (v.IsArray()) {
    std::span<const std::uint8_t> bytes = VarArrayBytes(v);
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  holder = v.AsString();
  return holder;
}

void CheckRange(std::int64_t v, std::int64_t lo, std::int64_t hi, const TFieldDef& def) {
  if (v < lo || v > hi)
    throw EDatabaseError(dbtext::Fmt("%lld is not a valid value for field '%s'. The allowed range is %lld to %lld",
                                     (long long)v, def.Name.c_str(), (long long)lo, (long long)hi));
}

template <class T>
void StoreInt(std::uint8_t* row, const Slot& s, std::int64_t v, const TFieldDef& def) {
  CheckRange(v, std::int64_t(std::numeric_limits<T>::min()), std::int64_t(std::numeric_limits<T>::max()), def);
  RowAccess::StoreRaw(row, s, T(v));
}

std::int32_t TimeMilliseconds(TDateTime v) {
  const double frac = std::fabs(v - std::trunc(v));
  return std::int32_t(std::llround(frac * 86400000.0) % 86400000);
}

}  // namespace

OleVariant ReadValue(const RecordStore& store, const std::uint8_t* row, std::size_t field, const TFieldDef& def) {
  if (RowAccess::IsNull(row, field)) return OleVariant::Null();
  const Slot& s = store.Layout()[field];
  switch (s.kind) {
    case SlotKind::Int8: return OleVariant(RowAccess::Load<std::int8_t>(row, s));
    case SlotKind::UInt8: return OleVariant(RowAccess::Load<std::uint8_t>(row, s));
    case SlotKind::Int16: return OleVariant(RowAccess::Load<std::int16_t>(row, s));
    case SlotKind::UInt16: return OleVariant(std::int32_t(RowAccess::Load<std::uint16_t>(row, s)));
    case SlotKind::Int32: return OleVariant(RowAccess::Load<std::int32_t>(row, s));
    case SlotKind::UInt32: return OleVariant(std::int64_t(RowAccess::Load<std::uint32_t>(row, s)));
    case SlotKind::Int64: return OleVariant(RowAccess::Load<std::int64_t>(row, s));
    case SlotKind::Bool: return OleVariant(row[s.offset] != 0);
    case SlotKind::Float32: return OleVariant(double(RowAccess::Load<float>(row, s)));
    case SlotKind::Float64: {
      const double v = RowAccess::Load<double>(row, s);
      Currency c;
      if (IsCurrencyType(def.DataType) && Currency::TryFromDouble(v, c)) return OleVariant(c);
      if (IsDateTimeType(def.DataType)) return OleVariant::FromDate(v);
      return OleVariant(v);
    }
    case SlotKind::Date: return OleVariant::FromDate(double(RowAccess::Load<std::int32_t>(row, s)));
    case SlotKind::Time: return OleVariant::FromDate(RowAccess::Load<std::int32_t>(row, s) / 86400000.0);
    case SlotKind::Text: return OleVariant(String(RowAccess::Bytes(row, s, store.Heap())));
    case SlotKind::Bytes:
    case SlotKind::Blob: {
      std::string_view b = RowAccess::Bytes(row, s, store.Heap());
      if (s.kind == SlotKind::Blob && IsTextType(def.DataType)) return OleVariant(String(b));
      return VarArrayFromBytes(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    }
    case SlotKind::Variant: {
      std::string_view b = RowAccess::Bytes(row, s, store.Heap());
      return b.empty() ? OleVariant::Null() : DecodeVariant(b);
    }
  }
  return OleVariant::Null();
}

ValueView ReadView(const RecordStore& store, const std::uint8_t* row, std::size_t field, const TFieldDef& def) {
  using Kind = ValueView::Kind;
  if (RowAccess::IsNull(row, field)) return {};
  const Slot& s = store.Layout()[field];
  auto integer = [](std::int64_t v) { return ValueView{Kind::Integer, v, 0, {}}; };
  auto number = [](Kind kind, double v) { return ValueView{kind, 0, v, {}}; };
  switch (s.kind) {
    case SlotKind::Int8: return integer(RowAccess::Load<std::int8_t>(row, s));
    case SlotKind::UInt8: return integer(RowAccess::Load<std::uint8_t>(row, s));
    case SlotKind::Int16: return integer(RowAccess::Load<std::int16_t>(row, s));
    case SlotKind::UInt16: return integer(RowAccess::Load<std::uint16_t>(row, s));
    case SlotKind::Int32: return integer(RowAccess::Load<std::int32_t>(row, s));
    case SlotKind::UInt32: return integer(RowAccess::Load<std::uint32_t>(row, s));
    case SlotKind::Int64: return integer(RowAccess::Load<std::int64_t>(row, s));
    case SlotKind::Float32: return number(Kind::Float, double(RowAccess::Load<float>(row, s)));
    case SlotKind::Float64:
      if (IsCurrencyType(def.DataType)) break;
      return number(IsDateTimeType(def.DataType) ? Kind::Date : Kind::Float, RowAccess::Load<double>(row, s));
    case SlotKind::Date: return number(Kind::Date, double(RowAccess::Load<std::int32_t>(row, s)));
    case SlotKind::Time: return number(Kind::Date, RowAccess::Load<std::int32_t>(row, s) / 86400000.0);
    case SlotKind::Text: return {Kind::Text, 0, 0, RowAccess::Bytes(row, s, store.Heap())};
    case SlotKind::Bytes:
    case SlotKind::Blob:
      return {s.kind == SlotKind::Blob && IsTextType(def.DataType) ? Kind::Text : Kind::Bytes, 0, 0,
              RowAccess::Bytes(row, s, store.Heap())};
    case SlotKind::Bool:
    case SlotKind::Variant: break;
  }
  return {Kind::Other, 0, 0, {}};
}

void WriteInteger(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def, std::int64_t v) {
  const Slot& s = store.Layout()[field];
  switch (s.kind) {
    case SlotKind::Int8: StoreInt<std::int8_t>(row, s, v, def); break;
    case SlotKind::UInt8: StoreInt<std::uint8_t>(row, s, v, def); break;
    case SlotKind::Int16: StoreInt<std::int16_t>(row, s, v, def); break;
    case SlotKind::UInt16: StoreInt<std::uint16_t>(row, s, v, def); break;
    case SlotKind::Int32: StoreInt<std::int32_t>(row, s, v, def); break;
    case SlotKind::UInt32: StoreInt<std::uint32_t>(row, s, v, def); break;
    case SlotKind::Int64: RowAccess::StoreRaw(row, s, v); break;
    case SlotKind::Float32:
    case SlotKind::Float64: WriteFloat(store, row, field, def, double(v)); return;
    default: WriteValue(store, row, field, def, OleVariant(v)); return;
  }
  RowAccess::SetNullBit(row, field, false);
}

void WriteFloat(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def, double v) {
  const Slot& s = store.Layout()[field];
  switch (s.kind) {
    case SlotKind::Float32: RowAccess::StoreRaw(row, s, float(v)); break;
    case SlotKind::Float64: RowAccess::StoreRaw(row, s, v); break;
    default: WriteValue(store, row, field, def, OleVariant(v)); return;
  }
  RowAccess::SetNullBit(row, field, false);
}

void WriteText(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def, std::string_view v) {
  const Slot& s = store.Layout()[field];
  if (s.kind == SlotKind::Text || s.kind == SlotKind::Bytes || s.kind == SlotKind::Blob) {
    RowAccess::SetBytes(row, field, s, store.Heap(), v);
    return;
  }
  WriteValue(store, row, field, def, OleVariant(String(v)));
}

void WriteValue(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def,
                const OleVariant& valueIn) {
  const OleVariant& value = valueIn.IsByRef() ? valueIn.Deref() : valueIn;
  const Slot& s = store.Layout()[field];
  if (value.IsNull() || value.IsEmpty()) {
    RowAccess::SetNull(row, field, s, store.Heap());
    return;
  }
  switch (s.kind) {
    case SlotKind::Int8:
    case SlotKind::UInt8:
    case SlotKind::Int16:
    case SlotKind::UInt16:
    case SlotKind::Int32:
    case SlotKind::UInt32:
    case SlotKind::Int64: WriteInteger(store, row, field, def, value.AsInt64()); return;
    case SlotKind::Bool: row[s.offset] = value.AsBoolean() ? 1 : 0; break;
    case SlotKind::Float32:
    case SlotKind::Float64:
      WriteFloat(store, row, field, def, IsDateTimeType(def.DataType) ? value.AsDateTime() : value.AsDouble());
      return;
    case SlotKind::Date: RowAccess::StoreRaw(row, s, std::int32_t(std::trunc(value.AsDateTime()))); break;
    case SlotKind::Time: RowAccess::StoreRaw(row, s, TimeMilliseconds(value.AsDateTime())); break;
    case SlotKind::Text: {
      // A UTF-8 text goes in as it stands: a row source's texts mostly are.
      if (const String* held = VarUStringText(value)) {
        RowAccess::SetBytes(row, field, s, store.Heap(), *held);
        return;
      }
      const String text = value.AsString();
      RowAccess::SetBytes(row, field, s, store.Heap(), text);
      return;
    }
    case SlotKind::Bytes:
    case SlotKind::Blob: {
      String holder;
      RowAccess::SetBytes(row, field, s, store.Heap(), BytesOf(value, holder));
      return;
    }
    case SlotKind::Variant: {
      String bytes;
      EncodeVariant(value, bytes);
      RowAccess::SetBytes(row, field, s, store.Heap(), bytes);
      return;
    }
  }
  RowAccess::SetNullBit(row, field, false);
}

}  // namespace dbcore
