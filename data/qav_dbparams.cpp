#include "data/qav_dbparams.h"

#include <bit>

#include "framework/strtools.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/com/stream.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace {

template <class E>
E CheckedOrdinal(std::int32_t value, int count, const char* what) {
  if (value < 0 || value >= count) throw EConvertError(Format("%d is not a %s", value, what));
  return static_cast<E>(value);
}

// Appends the little-endian bytes of an unsigned value of `Size` bytes.
template <std::size_t Size>
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (std::size_t i = 0; i < Size; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}

void AppendUtf16(std::vector<std::uint8_t>& bytes, const WideString& text) {
  for (char16_t unit : text) AppendLittleEndian<2>(bytes, unit);
}

void SetTyped(TParam* Param, TFieldType Type, const OleVariant& Value) {
  Param->SetDataType(Type);
  Param->SetValue(Value);
}

WideString OneAnsiChar(char c) { return AnsiToWide(AnsiString::FromBytes(String(1, c))); }

// The bytes of a value in the blob stream (docs/blob-param-stream.md).
std::vector<std::uint8_t> ParamValueBytes(const OleVariant& Value) {
  std::vector<std::uint8_t> bytes;
  switch (Value.Type()) {
    case varArray | varByte: {
      const auto data = VarArrayBytes(Value);
      bytes.assign(data.begin(), data.end());
      break;
    }
    case varOleStr:
    case varUString: AppendUtf16(bytes, Value.AsWideString()); break;
    case varString: {
      const AnsiString text = Value.AsAnsiString();
      bytes.assign(text.Bytes().begin(), text.Bytes().end());
      break;
    }
    case varSmallint:
    case varWord: AppendLittleEndian<2>(bytes, std::uint64_t(Value.AsInteger())); break;
    case varBoolean: AppendLittleEndian<2>(bytes, Value.AsBoolean() ? 0xFFFF : 0); break;
    case varInteger: AppendLittleEndian<4>(bytes, std::uint64_t(Value.AsInteger())); break;
    case varLongWord: AppendLittleEndian<4>(bytes, std::uint64_t(Value.AsInt64())); break;
    case varSingle: AppendLittleEndian<4>(bytes, std::bit_cast<std::uint32_t>(float(Value.AsDouble()))); break;
    case varDouble:
    case varDate: AppendLittleEndian<8>(bytes, std::bit_cast<std::uint64_t>(Value.AsDouble())); break;
    case varCurrency: AppendLittleEndian<8>(bytes, std::uint64_t(Value.AsCurrency().Scaled)); break;
    case varInt64: AppendLittleEndian<8>(bytes, std::uint64_t(Value.AsInt64())); break;
    case varUInt64: AppendLittleEndian<8>(bytes, Value.AsUInt64()); break;
    case varShortInt:
    case varByte: AppendLittleEndian<1>(bytes, std::uint64_t(Value.AsInteger())); break;
    default: break;
  }
  return bytes;
}

}  // namespace

namespace {

// The guards of the parameters' slots.
template <class T, class Call>
T Answer(const GUID& iid, T onFailure, Call&& call) noexcept {
  return SafeCallOr(iid, {}, onFailure, call);
}
template <class Call>
void Perform(const GUID& iid, Call&& call) noexcept {
  SafeCall(iid, {}, E_UNEXPECTED, call);
}

}  // namespace

std::int32_t TQAVParams::get_param_count() {
  return Answer(IQAVParams::IID, 0, [&] { return FParams->Count(); });
}

IQAVParam* TQAVParams::get_param(std::int32_t Index) {
  return SafeCallInterface<IQAVParam>(IQAVParams::IID, [&] {
    return ComPtr<IQAVParam>(TQAVParam::CreateWithParam(FParams->Items(Index)));
  });
}

std::int32_t TQAVParam::get_DataType() {
  return Answer(IQAVParam::IID, 0, [&] { return std::int32_t{FParam->DataType()}; });
}
void TQAVParam::set_DataType(std::int32_t Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetDataType(CheckedOrdinal<TFieldType>(Value, kFieldTypeCount, "field type")); });
}
std::int32_t TQAVParam::get_Precision() {
  return Answer(IQAVParam::IID, 0, [&] { return FParam->Precision(); });
}
void TQAVParam::set_Precision(std::int32_t Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetPrecision(Value); });
}
std::int32_t TQAVParam::get_NumericScale() {
  return Answer(IQAVParam::IID, 0, [&] { return FParam->NumericScale(); });
}
void TQAVParam::set_NumericScale(std::int32_t Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetNumericScale(Value); });
}
BSTR TQAVParam::get_Name() {
  return SafeCallText(IQAVParam::IID, [&] { return Utf8ToWide(FParam->Name()); });
}
void TQAVParam::set_Name(BSTR Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetName(WideToUtf8(BStr::Wide(Value))); });
}
std::int32_t TQAVParam::get_ParamType() {
  return Answer(IQAVParam::IID, 0, [&] { return std::int32_t{FParam->ParamType()}; });
}
void TQAVParam::set_ParamType(std::int32_t Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetParamType(CheckedOrdinal<TParamType>(Value, ptResult + 1, "parameter kind")); });
}
std::int32_t TQAVParam::get_Size() {
  return Answer(IQAVParam::IID, 0, [&] { return FParam->Size(); });
}
void TQAVParam::set_Size(std::int32_t Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetSize(Value); });
}
VARIANT TQAVParam::get_Value() {
  VARIANT empty;
  VariantInit(&empty);
  return Answer(IQAVParam::IID, empty, [&] { return ToVARIANT(FParam->Value()); });
}
void TQAVParam::set_Value(VARIANT Value) {
  Perform(IQAVParam::IID, [&] { FParam->SetValue(FromVARIANT(Value)); });
}

void TQAVParam::SaveToStream(IStream** Stream) {
  if (Stream) *Stream = nullptr;
  Perform(IQAVBlobParam::IID, [&] {
    if (!Stream) OleError(E_POINTER);
    const std::vector<std::uint8_t> bytes = ParamValueBytes(FParam->Value());
    TMemoryStream* memory = NewObject<TMemoryStream>();
    ComPtr<IStream> adapter(NewObject<TStreamAdapter>(memory, soOwned));
    memory->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    *Stream = adapter.Detach();
  });
}

void TQAVParam::LoadFromStream(IStream* Stream) {
  Perform(IQAVBlobParam::IID, [&] {
    if (!Stream) OleError(E_POINTER);
    TOleStream source(Stream);
    FParam->SetDataType(ftBlob);
    source.SetPosition(0);
    std::vector<std::uint8_t> bytes(std::size_t(source.Size()));
    source.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    FParam->SetValue(VarArrayFromBytes(bytes));
  });
}

void AssignParamVariant(const OleVariant& Value, TParam* Param) {
  switch (Value.Type()) {
    case varSmallint:
    case varInteger:
    case varByte: return SetTyped(Param, ftInteger, OleVariant(Value.AsInteger()));
    case varSingle:
    case varDouble:
    case varCurrency: return SetTyped(Param, ftFloat, OleVariant(Value.AsDouble()));
    case varDate: return SetTyped(Param, ftDate, OleVariant::FromDate(Value.AsDateTime()));
    case varOleStr:
    case varString: return SetTyped(Param, ftWideString, OleVariant(Value.AsWideString()));
    case varBoolean: return SetTyped(Param, ftBoolean, OleVariant(Value.AsBoolean()));
    case varInt64: return SetTyped(Param, ftLargeint, OleVariant(Value.AsInt64()));
    default: return SetTyped(Param, ftVariant, Value);
  }
}

void SetParamByName(TParams* Params, const String& Name, const OleVariant& Value) {
  TParam* param = Params->FindParam(Name);
  if (!param) param = Params->CreateParam(ftUnknown, Name, ptInput);
  AssignParamVariant(Value, param);
}

void SetParamsFromArray(const WideString& Names, const OleVariant& Values, TParams* Params) {
  TStringList names;
  SplitText(WideToUtf8(Names), ';', names);
  const std::int32_t high = VarArrayHighBound(Values, 1);
  for (std::int32_t i = 0; i <= high; ++i) SetParamByName(Params, names.Strings(i), Values.GetElement(i));
}

void AssignParamConst(TParam* Param, const String& Name, const TVarRec& Item) {
  Param->SetName(Name);
  switch (Item.Kind()) {
    case vtInteger: return SetTyped(Param, ftInteger, OleVariant(Item.AsInteger()));
    case vtObject:
      return SetTyped(Param, ftLargeint, OleVariant(std::int64_t(reinterpret_cast<std::intptr_t>(Item.AsObject()))));
    case vtBoolean: return SetTyped(Param, ftBoolean, OleVariant(Item.AsBoolean()));
    case vtChar: return SetTyped(Param, ftWideString, OleVariant(OneAnsiChar(Item.AsChar())));
    case vtExtended: return SetTyped(Param, ftFloat, OleVariant(double(Item.AsExtended())));
    case vtCurrency: return SetTyped(Param, ftFloat, OleVariant(Item.AsCurrency().ToDouble()));
    case vtString:
    case vtAnsiString: return SetTyped(Param, ftWideString, OleVariant(AnsiToWide(Item.AsAnsiString())));
    case vtWideChar: return SetTyped(Param, ftWideString, OleVariant(WideString(1, Item.AsWideChar())));
    case vtWideString: return SetTyped(Param, ftWideString, OleVariant(Item.AsWideString()));
    case vtUnicodeString: return SetTyped(Param, ftWideString, OleVariant(Utf8ToWide(Item.AsString())));
    case vtInt64: return SetTyped(Param, ftLargeint, OleVariant(Item.AsInt64()));
    case vtVariant: return SetTyped(Param, ftVariant, Item.AsVariant());
    default: throw EUnknownParamType("Неизвестный тип параметра");
  }
}
