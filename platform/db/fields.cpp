#include "platform/db/fields.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/db/dataset.h"
#include "platform/db/db_text.h"
#include "platform/db/variant_codec.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"

using dbcore::RowAccess;
using dbtext::Fmt;

// ---- TField ----

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() {
  if (dataSet_) dataSet_->DetachField(this);
}

void TField::Bind(int slot, const dbcore::RecordStore* store) {
  slot_ = slot;
  slotInfo_ = slot >= 0 ? &store->Layout()[std::size_t(slot)] : nullptr;
  heap_ = slot >= 0 ? &store->Heap() : nullptr;
  inPlace_ = InPlace::kNone;
  if (!slotInfo_) return;
  nullByte_ = dbcore::kNullOffset + std::uint32_t(slot) / 8;
  nullMask_ = std::uint8_t(1u << (slot % 8));
  offset_ = slotInfo_->offset;
  const std::type_info& type = typeid(*this);
  switch (slotInfo_->kind) {
    case dbcore::SlotKind::Int32:
      if (type == typeid(TIntegerField) || type == typeid(TAutoIncField)) inPlace_ = InPlace::kInt32;
      break;
    case dbcore::SlotKind::Int64:
      if (type == typeid(TLargeintField)) inPlace_ = InPlace::kInt64;
      break;
    case dbcore::SlotKind::Float64:
      if (type == typeid(TFloatField)) inPlace_ = InPlace::kFloat64;
      else if (type == typeid(TDateTimeField)) inPlace_ = InPlace::kDateTime;
      break;
    case dbcore::SlotKind::Text:
      if (type == typeid(TStringField) || type == typeid(TWideStringField) || type == typeid(TGuidField))
        inPlace_ = slotInfo_->byReference ? InPlace::kTextRef : InPlace::kText;
      break;
    default: break;
  }
}

String TField::TextOf(std::string_view bytes) { return String(bytes); }

void TField::SetDataSet(TDataSet* DataSet) {
  if (DataSet == dataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (DataSet) DataSet->AttachField(this);
  if (dataSet_) dataSet_->DetachField(this);
  dataSet_ = DataSet;
  Bind(-1, nullptr);
}

void TField::SetFieldName(const String& name) {
  if (dataSet_) {
    dataSet_->CheckInactive();
    TField* other = dataSet_->FindField(name);
    if (other && other != this) DatabaseError(Fmt("Duplicate field name '%s'", name.c_str()), dataSet_);
  }
  fieldName_ = name;
}

void TField::SetSize(int size) {
  if (dataSet_) dataSet_->CheckInactive();
  CheckTypeSize(size);
  size_ = size;
}

void TField::CheckTypeSize(int size) const {
  if (size != 0) DatabaseError("Invalid field size");
}

int TField::DataSize() const { return 0; }

void TField::SetFieldKind(TFieldKind kind) {
  if (dataSet_) dataSet_->CheckInactive();
  fieldKind_ = kind;
}

int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

bool TField::IsBlob() const { return IsBlobType(dataType_); }

bool TField::IsNull() const { return Record() == nullptr; }

void TField::Write(dbcore::SlotWriter write) {
  if (!dataSet_) DatabaseError(Fmt("Field '%s' has no dataset", DisplayName().c_str()));
  dataSet_->SetFieldData(this, write);
}

void TField::WriteBytes(std::string_view bytes) {
  Write([&](std::uint8_t* row, const dbcore::Slot& s, dbcore::ValueHeap& heap) {
    RowAccess::SetBytes(row, std::size_t(slot_), s, heap, bytes);
  });
}

void TField::Clear() {
  Write([&](std::uint8_t* row, const dbcore::Slot& s, dbcore::ValueHeap& heap) {
    RowAccess::SetNull(row, std::size_t(slot_), s, heap);
  });
}

void TField::AccessError(const char* typeName) const {
  DatabaseError(Fmt("Cannot access field '%s' as type %s", DisplayName().c_str(), typeName));
}

String TField::GetAsString() const { AccessError("String"); }

Currency TField::GetAsCurrency() const {
  Currency c;
  if (!Currency::TryFromDouble(GetAsFloat(), c))
    throw EConvertError(Fmt("'%s' is not a valid currency value", dbtext::FloatToText(GetAsFloat()).c_str()));
  return c;
}

void TField::SetAsLargeIntValue(std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX)
    DatabaseError(Fmt("%lld is not a valid value for field '%s'. The allowed range is %d to %d", (long long)v,
                      DisplayName().c_str(), INT32_MIN, INT32_MAX));
  SetAsIntegerValue(std::int32_t(v));
}

WideString TField::AsWideString() const { return Utf8ToWide(AsString()); }
void TField::SetAsWideString(const WideString& v) { SetAsString(WideToUtf8(v)); }

OleVariant TField::AsVariant() const { return IsNull() ? OleVariant::Null() : GetAsVariant(); }

void TField::SetAsVariant(const OleVariant& v) {
  OleVariant value = v.IsByRef() ? v.Deref() : v;
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  SetVarValue(value);
}

void TField::SetVarValue(const OleVariant& v) {
  switch (VarType(v)) {
    case varBoolean: SetAsBoolean(v.AsBoolean()); return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: SetAsInteger(v.AsInteger()); return;
    case varLongWord:
    case varInt64:
    case varUInt64: SetAsLargeInt(v.AsInt64()); return;
    case varSingle:
    case varDouble: SetAsFloat(v.AsDouble()); return;
    case varCurrency: SetAsCurrency(v.AsCurrency()); return;
    case varDate: SetAsDateTime(v.AsDateTime()); return;
    case varOleStr:
    case varString:
    case varUString: SetAsString(v.AsString()); return;
    default: AccessError("Variant");
  }
}

String TField::TextOf(bool displayText) const {
  if (OnGetText) {
    String text;
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return GetText(displayText);
}

void TField::SetText(const String& text) {
  if (OnSetText) OnSetText(this, text);
  else SetAsString(text);
}

void TField::Changed() {
  if (OnChange) OnChange(this);
}

void TField::Validate() {
  if (OnValidate) OnValidate(this);
}

// ---- TStringField ----

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  SetSize(20);
}

void TStringField::CheckTypeSize(int size) const {
  if (size < 0 || size > 8192) DatabaseError("Invalid field size");
}

int TStringField::DefaultDisplayWidth() const { return Size() > 0 ? Size() : TField::DefaultDisplayWidth(); }

String TStringField::GetAsString() const { return String(RawBytes()); }

std::int32_t TStringField::GetAsInteger() const {
  std::int64_t v = dbtext::TextToInt(GetAsString());
  if (v < INT32_MIN || v > INT32_MAX)
    throw EConvertError(Fmt("'%s' is not a valid integer value", GetAsString().c_str()));
  return std::int32_t(v);
}

std::int64_t TStringField::GetAsLargeInt() const { return dbtext::TextToInt(GetAsString()); }
double TStringField::GetAsFloat() const { return dbtext::TextToFloat(GetAsString()); }

bool TStringField::GetAsBoolean() const {
  String s = GetAsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TDateTime TStringField::GetAsDateTime() const { return dbtext::TextToDateTime(GetAsString()); }

OleVariant TStringField::GetAsVariant() const { return OleVariant(Utf8ToWide(GetAsString())); }

void TStringField::SetAsStringValue(const String& v) {
  // Cut in place: a text is not copied on its way into the record.
  std::string_view text = v;
  if (Size() > 0) text = text.substr(0, Utf8PrefixBytes(v, std::size_t(Size())));
  WriteBytes(text);
}
void TStringField::SetAsIntegerValue(std::int32_t v) { SetAsStringValue(dbtext::IntToText(v)); }
void TStringField::SetAsLargeIntValue(std::int64_t v) { SetAsStringValue(dbtext::IntToText(v)); }
void TStringField::SetAsFloatValue(double v) { SetAsStringValue(dbtext::FloatToText(v)); }
void TStringField::SetAsBooleanValue(bool v) { SetAsStringValue(v ? "T" : "F"); }
void TStringField::SetAsDateTimeValue(TDateTime v) { SetAsStringValue(dbtext::DateTimeToText(v)); }

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetSize(38);
  SetDataType(ftGuid);
}

void TGuidField::CheckTypeSize(int size) const {
  if (size != 38) DatabaseError("Invalid field size");
}

GUID TGuidField::AsGuid() const {
  String s = GetAsString();
  return s.empty() ? GUID{} : StringToGUID(s);
}

void TGuidField::SetAsGuid(const GUID& g) { SetAsString(GUIDToString(g)); }

// ---- integers ----

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetTypeRange(ftInteger, INT32_MIN, INT32_MAX); }

void TIntegerField::SetTypeRange(TFieldType type, std::int64_t lo, std::int64_t hi) {
  SetDataType(type);
  typeMin_ = lo;
  typeMax_ = hi;
}

std::int64_t TIntegerField::ReadInt() const {
  const std::uint8_t* r = Record();
  if (!r) return 0;
  const dbcore::Slot& s = SlotInfo();
  switch (s.kind) {
    case dbcore::SlotKind::Int8: return RowAccess::Load<std::int8_t>(r, s);
    case dbcore::SlotKind::UInt8: return RowAccess::Load<std::uint8_t>(r, s);
    case dbcore::SlotKind::Int16: return RowAccess::Load<std::int16_t>(r, s);
    case dbcore::SlotKind::UInt16: return RowAccess::Load<std::uint16_t>(r, s);
    case dbcore::SlotKind::UInt32: return RowAccess::Load<std::uint32_t>(r, s);
    default: return RowAccess::Load<std::int32_t>(r, s);
  }
}

void TIntegerField::WriteInt(std::int64_t v) {
  std::int64_t lo = typeMin_, hi = typeMax_;
  if (minValue_ != 0 || maxValue_ != 0) {
    lo = std::max(lo, minValue_);
    hi = std::min(hi, maxValue_);
  }
  if (v < lo || v > hi)
    DatabaseError(Fmt("%lld is not a valid value for field '%s'. The allowed range is %lld to %lld", (long long)v,
                      DisplayName().c_str(), (long long)lo, (long long)hi));
  Write([&](std::uint8_t* row, const dbcore::Slot& s, dbcore::ValueHeap&) {
    switch (s.kind) {
      case dbcore::SlotKind::Int8: RowAccess::StoreRaw(row, s, std::int8_t(v)); break;
      case dbcore::SlotKind::UInt8: RowAccess::StoreRaw(row, s, std::uint8_t(v)); break;
      case dbcore::SlotKind::Int16: RowAccess::StoreRaw(row, s, std::int16_t(v)); break;
      case dbcore::SlotKind::UInt16: RowAccess::StoreRaw(row, s, std::uint16_t(v)); break;
      case dbcore::SlotKind::UInt32: RowAccess::StoreRaw(row, s, std::uint32_t(v)); break;
      default: RowAccess::StoreRaw(row, s, std::int32_t(v)); break;
    }
    RowAccess::SetNullBit(row, std::size_t(Slot()), false);
  });
}

String TIntegerField::GetAsString() const { return IsNull() ? String() : dbtext::IntToText(ReadInt()); }

std::int32_t TIntegerField::GetAsInteger() const { return std::int32_t(ReadInt()); }

OleVariant TIntegerField::GetAsVariant() const {
  switch (DataType()) {
    case ftShortint: return OleVariant(std::int8_t(ReadInt()));
    case ftByte: return OleVariant(std::uint8_t(ReadInt()));
    case ftSmallint: return OleVariant(std::int16_t(ReadInt()));
    case ftLongWord: return OleVariant(std::int64_t(ReadInt()));
    default: return OleVariant(std::int32_t(ReadInt()));
  }
}

String TIntegerField::GetText(bool displayText) const {
  if (IsNull()) return String();
  const String& format = displayText ? DisplayFormat() : EditFormat();
  return format.empty() ? GetAsString() : dbtext::FormatFloatPattern(format, double(ReadInt()));
}

void TIntegerField::SetAsStringValue(const String& v) {
  if (v.empty()) Clear();
  else WriteInt(dbtext::TextToInt(v));
}

void TIntegerField::SetAsFloatValue(double v) { WriteInt(std::int64_t(std::llround(v))); }

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) { SetTypeRange(ftSmallint, -32768, 32767); }
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) { SetTypeRange(ftWord, 0, 65535); }
TShortintField::TShortintField(TComponent* AOwner) : TIntegerField(AOwner) { SetTypeRange(ftShortint, -128, 127); }
TByteField::TByteField(TComponent* AOwner) : TIntegerField(AOwner) { SetTypeRange(ftByte, 0, 255); }
TLongWordField::TLongWordField(TComponent* AOwner) : TIntegerField(AOwner) { SetTypeRange(ftLongWord, 0, UINT32_MAX); }
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetTypeRange(ftAutoInc, INT32_MIN, INT32_MAX); }

TLargeintField::TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftLargeint); }

String TLargeintField::GetAsString() const {
  return IsNull() ? String() : dbtext::IntToText(ReadNumber<std::int64_t>());
}

std::int32_t TLargeintField::GetAsInteger() const {
  std::int64_t v = ReadNumber<std::int64_t>();
  if (v < INT32_MIN || v > INT32_MAX)
    throw EConvertError(Fmt("%lld is not a valid integer value", (long long)v));
  return std::int32_t(v);
}

OleVariant TLargeintField::GetAsVariant() const { return OleVariant(ReadNumber<std::int64_t>()); }

String TLargeintField::GetText(bool displayText) const {
  if (IsNull()) return String();
  const String& format = displayText ? DisplayFormat() : EditFormat();
  return format.empty() ? GetAsString() : dbtext::FormatFloatPattern(format, double(ReadNumber<std::int64_t>()));
}

void TLargeintField::SetAsStringValue(const String& v) {
  if (v.empty()) Clear();
  else WriteNumber<std::int64_t>(dbtext::TextToInt(v));
}

void TLargeintField::SetAsFloatValue(double v) { WriteNumber<std::int64_t>(std::llround(v)); }

// ---- floats ----

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

double TFloatField::ReadFloat() const {
  const std::uint8_t* r = Record();
  if (!r) return 0;
  const dbcore::Slot& s = SlotInfo();
  return s.kind == dbcore::SlotKind::Float32 ? RowAccess::Load<float>(r, s) : RowAccess::Load<double>(r, s);
}

void TFloatField::WriteFloat(double v) {
  Write([&](std::uint8_t* row, const dbcore::Slot& s, dbcore::ValueHeap&) {
    if (s.kind == dbcore::SlotKind::Float32) RowAccess::StoreRaw(row, s, float(v));
    else RowAccess::StoreRaw(row, s, v);
    RowAccess::SetNullBit(row, std::size_t(Slot()), false);
  });
}

String TFloatField::GetAsString() const { return IsNull() ? String() : dbtext::FloatToText(ReadFloat()); }

std::int32_t TFloatField::GetAsInteger() const { return std::int32_t(std::lround(ReadFloat())); }

OleVariant TFloatField::GetAsVariant() const { return OleVariant(ReadFloat()); }

String TFloatField::GetText(bool displayText) const {
  if (IsNull()) return String();
  const String& format = displayText ? DisplayFormat() : EditFormat();
  if (!format.empty()) return dbtext::FormatFloatPattern(format, ReadFloat());
  if (currency_ && displayText) return dbtext::FormatFloatPattern("#,##0.00", ReadFloat());
  return dbtext::FloatToText(ReadFloat(), precision_);
}

void TFloatField::SetAsStringValue(const String& v) {
  if (v.empty()) Clear();
  else WriteFloat(dbtext::TextToFloat(v));
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

// A stored amount beyond the range of Currency still reads, as a double.
OleVariant TCurrencyField::GetAsVariant() const {
  Currency c;
  return Currency::TryFromDouble(ReadFloat(), c) ? OleVariant(c) : OleVariant(ReadFloat());
}

// ---- Boolean ----

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

void TBooleanField::SetDisplayValues(const String& v) {
  std::size_t semi = v.find(';');
  if (semi == String::npos || semi == 0 || semi + 1 == v.size())
    DatabaseError(Fmt("'%s' is not a valid boolean display value", v.c_str()));
  displayValues_ = v;
  trueText_ = v.substr(0, semi);
  falseText_ = v.substr(semi + 1);
}

String TBooleanField::GetAsString() const {
  if (IsNull()) return String();
  return GetAsBoolean() ? trueText_ : falseText_;
}

OleVariant TBooleanField::GetAsVariant() const { return OleVariant(GetAsBoolean()); }

void TBooleanField::SetAsStringValue(const String& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  // A leading part of either text is enough, as in "T" or "fal".
  auto starts = [&](const String& full) { return v.size() <= full.size() && SameText(v, full.substr(0, v.size())); };
  if (starts(falseText_)) SetAsBooleanValue(false);
  else if (starts(trueText_)) SetAsBooleanValue(true);
  else DatabaseError(Fmt("'%s' is not a valid boolean value", v.c_str()));
}

// ---- date-times ----

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

TDateTime TDateTimeField::ReadDateTime() const { return ReadNumber<double>(); }

void TDateTimeField::WriteDateTime(TDateTime v) { WriteNumber<double>(v); }

String TDateTimeField::GetAsString() const {
  if (IsNull()) return String();
  switch (DataType()) {
    case ftDate: return dbtext::DateToText(ReadDateTime());
    case ftTime: return dbtext::TimeToText(ReadDateTime());
    default: return dbtext::DateTimeToText(ReadDateTime());
  }
}

OleVariant TDateTimeField::GetAsVariant() const { return OleVariant::FromDate(ReadDateTime()); }

String TDateTimeField::GetText(bool displayText) const {
  if (IsNull()) return String();
  if (displayText && !displayFormat_.empty()) return dbtext::FormatDateTimePattern(displayFormat_, ReadDateTime());
  return GetAsString();
}

void TDateTimeField::SetAsStringValue(const String& v) {
  if (v.empty()) Clear();
  else WriteDateTime(dbtext::TextToDateTime(v));
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }

TDateTime TDateField::ReadDateTime() const { return double(ReadNumber<std::int32_t>()); }

void TDateField::WriteDateTime(TDateTime v) { WriteNumber<std::int32_t>(std::int32_t(std::trunc(v))); }

TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

TDateTime TTimeField::ReadDateTime() const { return ReadNumber<std::int32_t>() / 86400000.0; }

void TTimeField::WriteDateTime(TDateTime v) {
  double frac = std::fabs(v - std::trunc(v));
  WriteNumber<std::int32_t>(std::int32_t(std::llround(frac * 86400000.0)) % 86400000);
}

// ---- blobs ----

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBlob);
}

void TBlobField::CheckTypeSize(int size) const {
  if (size < 0) DatabaseError("Invalid field size");
}

String TBlobField::GetAsString() const { return String(RawBytes()); }

std::vector<std::uint8_t> TBlobField::AsBytes() const {
  std::string_view b = RawBytes();
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

void TBlobField::SetAsBytes(const std::vector<std::uint8_t>& bytes) {
  WriteBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

OleVariant TBlobField::GetAsVariant() const {
  std::string_view b = RawBytes();
  return VarArrayFromBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

void TBlobField::SetVarValue(const OleVariant& v) {
  if (v.IsArray()) {
    std::span<const std::uint8_t> bytes = VarArrayBytes(v);
    WriteBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return;
  }
  SetAsStringValue(VarToStr(v));
}

String TBlobField::GetText(bool) const { return IsNull() ? "(blob)" : "(BLOB)"; }

void TBlobField::LoadFromStream(TStream& stream) {
  std::int64_t n = stream.Size() - stream.Position();
  String bytes(std::size_t(std::max<std::int64_t>(n, 0)), '\0');
  stream.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
  WriteBytes(bytes);
}

void TBlobField::SaveToStream(TStream& stream) const {
  std::string_view b = RawBytes();
  stream.WriteBuffer(b.data(), std::int64_t(b.size()));
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }

OleVariant TMemoField::GetAsVariant() const { return OleVariant(Utf8ToWide(GetAsString())); }

TWideMemoField::TWideMemoField(TComponent* AOwner) : TMemoField(AOwner) { SetDataType(ftWideMemo); }

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }

// ---- variants ----

TVariantField::TVariantField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftVariant); }

OleVariant TVariantField::GetAsVariant() const {
  std::string_view b = RawBytes();
  if (b.empty()) return OleVariant::Null();
  return dbcore::DecodeVariant(b);
}

String TVariantField::GetAsString() const { return IsNull() ? String() : VarToStr(GetAsVariant()); }

void TVariantField::SetVarValue(const OleVariant& v) {
  String bytes;
  dbcore::EncodeVariant(v, bytes);
  WriteBytes(bytes);
}

// ---- classes by type ----

TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar: return &CreateFieldOfClass<TStringField>;
    case ftWideString:
    case ftFixedWideChar: return &CreateFieldOfClass<TWideStringField>;
    case ftGuid: return &CreateFieldOfClass<TGuidField>;
    case ftShortint: return &CreateFieldOfClass<TShortintField>;
    case ftByte: return &CreateFieldOfClass<TByteField>;
    case ftSmallint: return &CreateFieldOfClass<TSmallintField>;
    case ftWord: return &CreateFieldOfClass<TWordField>;
    case ftInteger: return &CreateFieldOfClass<TIntegerField>;
    case ftLongWord: return &CreateFieldOfClass<TLongWordField>;
    case ftAutoInc: return &CreateFieldOfClass<TAutoIncField>;
    case ftLargeint: return &CreateFieldOfClass<TLargeintField>;
    case ftFloat: return &CreateFieldOfClass<TFloatField>;
    case ftCurrency: return &CreateFieldOfClass<TCurrencyField>;
    case ftBoolean: return &CreateFieldOfClass<TBooleanField>;
    case ftDate: return &CreateFieldOfClass<TDateField>;
    case ftTime: return &CreateFieldOfClass<TTimeField>;
    case ftDateTime: return &CreateFieldOfClass<TDateTimeField>;
    case ftBlob: return &CreateFieldOfClass<TBlobField>;
    case ftMemo:
    case ftFmtMemo: return &CreateFieldOfClass<TMemoField>;
    case ftWideMemo: return &CreateFieldOfClass<TWideMemoField>;
    case ftGraphic: return &CreateFieldOfClass<TGraphicField>;
    case ftVariant: return &CreateFieldOfClass<TVariantField>;
    default: return nullptr;
  }
}

// ---- TFields ----

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Fmt("List index out of bounds (%d)", index));
  return list_[std::size_t(index)];
}

TField* TFields::FindField(const String& name) const {
  for (TField* f : list_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* f) const {
  auto it = std::find(list_.begin(), list_.end(), f);
  return it == list_.end() ? -1 : int(it - list_.begin());
}

void TFields::Remove(TField* f) { list_.erase(std::remove(list_.begin(), list_.end(), f), list_.end()); }

const char* FieldTypeName(TFieldType type) {
  static const char* const names[kFieldTypeCount] = {
      "Unknown",   "String",     "SmallInt",     "Integer",       "Word",      "Boolean",   "Float",
      "Currency",  "BCD",        "Date",         "Time",          "DateTime",  "Bytes",     "VarBytes",
      "AutoInc",   "Blob",       "Memo",         "Graphic",       "FmtMemo",   "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",   "FixedChar",    "WideString",    "Largeint",  "ADT",       "Array",
      "Reference", "DataSet",    "OraBlob",      "OraClob",       "Variant",   "Interface", "IDispatch",
      "Guid",      "TimeStamp",  "FMTBcd",       "FixedWideChar", "WideMemo",  "OraTimeStamp", "OraInterval",
      "LongWord",  "Shortint",   "Byte",         "Extended",      "Connection", "Params",   "Stream",
      "TimeStampOffset", "Object", "Single"};
  return int(type) < kFieldTypeCount ? names[type] : "Unknown";
}
