#include "platform/db/provider_protocol.h"

#include <algorithm>

#include "platform/com/error_info.h"
#include "platform/db/client_dataset.h"
#include "platform/db/db_text.h"
#include "platform/db/params.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

using dbtext::Fmt;

namespace {

const char* const kChangeField = "CHANGE";
const char* const kMessageField = "MESSAGE";
const char* const kErrorCodeField = "ERRORCODE";

[[noreturn]] void InvalidParams(const char* what) { throw EDatabaseError(Fmt("Invalid parameters: %s", what)); }
[[noreturn]] void InvalidErrors(const String& what) {
  throw EDatabaseError(Fmt("Invalid errors packet: %s", what.c_str()));
}

// The elements of a one-dimensional array, whatever its low bound.
std::vector<OleVariant> Elements(const OleVariant& array) {
  std::vector<OleVariant> out;
  const std::int32_t low = VarArrayLowBound(array, 1), high = VarArrayHighBound(array, 1);
  for (std::int32_t i = low; i <= high; ++i) out.push_back(array.GetElement(i));
  return out;
}

struct PackedParam {
  String name;
  OleVariant value;
  bool typed = false;
  TFieldType type = ftUnknown;
  TParamType kind = ptUnknown;
};

std::vector<PackedParam> ReadPacked(const OleVariant& packedIn) {
  const OleVariant packed = packedIn.IsByRef() ? packedIn.Deref() : packedIn;
  if (packed.IsNull() || packed.IsEmpty()) return {};
  if (!packed.IsArray() || VarArrayDimCount(packed) != 1) InvalidParams("not an array of parameters");
  std::vector<PackedParam> out;
  for (const OleVariant& element : Elements(packed)) {
    if (!element.IsArray() || VarArrayDimCount(element) != 1) InvalidParams("a parameter is not an array");
    std::vector<OleVariant> parts = Elements(element);
    if (parts.size() < 2 || parts.size() > 4) InvalidParams("a parameter has neither two, three nor four parts");
    if (!VarIsStr(parts[0])) InvalidParams("a parameter's name is not a text");
    PackedParam p;
    p.name = parts[0].AsString();
    p.value = parts[1];
    if (parts.size() > 2) {
      if (!VarIsNumeric(parts[2])) InvalidParams("a parameter's data type is not a number");
      const std::int64_t type = parts[2].AsInt64();
      if (type < 0 || type >= kFieldTypeCount) InvalidParams("a parameter's data type is out of range");
      p.typed = true;
      p.type = TFieldType(type);
    }
    if (parts.size() > 3) {
      if (!VarIsNumeric(parts[3])) InvalidParams("a parameter's kind is not a number");
      const std::int64_t kind = parts[3].AsInt64();
      if (kind < ptUnknown || kind > ptResult) InvalidParams("a parameter's kind is out of range");
      p.kind = TParamType(kind);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

OleVariant PackParams(const TParams& params) {
  if (params.Count() == 0) return OleVariant::Null();
  std::vector<OleVariant> packed;
  packed.reserve(std::size_t(params.Count()));
  for (int i = 0; i < params.Count(); ++i) {
    const TParam* p = params[i];
    packed.push_back(VarArrayOf({OleVariant(p->Name()), p->Value(), OleVariant(std::uint8_t(p->DataType())),
                                 OleVariant(std::uint8_t(p->ParamType()))}));
  }
  return VarArrayOf(std::move(packed));
}

void UnpackParams(const OleVariant& packed, TParams& params) {
  std::vector<PackedParam> read = ReadPacked(packed);
  params.Clear();
  for (PackedParam& r : read) {
    TParam* p = params.AddParam();
    p->SetName(r.name);
    p->SetValue(r.value);
    if (r.typed) p->SetDataType(r.type);
    p->SetParamType(r.kind);
  }
}

void MergeParams(const OleVariant& packed, TParams& params) {
  for (PackedParam& r : ReadPacked(packed))
    if (TParam* p = params.FindParam(r.name)) p->SetValue(r.value);
}

OleVariant WriteErrorsPacket(const std::vector<RejectedChange>& rejected) {
  if (rejected.empty()) return OleVariant::Null();
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->FieldDefs().Add(kChangeField, ftInteger, 0, true);
  ds->FieldDefs().Add(kMessageField, ftWideMemo);
  ds->FieldDefs().Add(kErrorCodeField, ftInteger);
  ds->SetLogChanges(false);
  ds->CreateDataSet();
  TField* change = ds->FieldByName(kChangeField);
  TField* message = ds->FieldByName(kMessageField);
  TField* code = ds->FieldByName(kErrorCodeField);
  for (const RejectedChange& r : rejected) {
    ds->Append();
    change->SetAsInteger(r.change);
    message->SetAsString(r.message);
    code->SetAsInteger(r.errorCode);
    ds->Post();
  }
  return ds->Data();
}

std::vector<RejectedChange> ReadErrorsPacket(const OleVariant& packetIn, int changeCount, int errorCount) {
  const OleVariant packet = packetIn.IsByRef() ? packetIn.Deref() : packetIn;
  if (packet.IsNull() || packet.IsEmpty()) {
    if (errorCount != 0) InvalidErrors(Fmt("none for %d errors", errorCount));
    return {};
  }
  if (packet.Type() != (varArray | varByte)) InvalidErrors("not a byte array");
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  try {
    ds->SetData(packet);
  } catch (const EDatabaseError& e) {
    InvalidErrors(e.Message());
  }
  const TFieldDefs& defs = ds->FieldDefs();
  const bool shaped = defs.Count() == 3 && SameText(defs[0].Name, kChangeField) && defs[0].DataType == ftInteger &&
                      SameText(defs[1].Name, kMessageField) && defs[1].DataType == ftWideMemo &&
                      SameText(defs[2].Name, kErrorCodeField) && defs[2].DataType == ftInteger;
  if (!shaped) InvalidErrors("its fields are not CHANGE, MESSAGE and ERRORCODE");
  if (ds->ChangeCount() != 0) InvalidErrors("it holds a change log");
  if (ds->RecordCount() != errorCount)
    InvalidErrors(Fmt("%d rejected changes for %d errors", ds->RecordCount(), errorCount));
  TField* change = ds->FieldByName(kChangeField);
  TField* message = ds->FieldByName(kMessageField);
  TField* code = ds->FieldByName(kErrorCodeField);
  std::vector<RejectedChange> out;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    if (change->IsNull()) InvalidErrors("a rejected change without its number");
    const std::int32_t n = change->AsInteger();
    if (n < 0 || n >= changeCount) InvalidErrors(Fmt("change %d of a delta of %d", n, changeCount));
    out.push_back(RejectedChange{n, message->AsString(), code->IsNull() ? 0 : code->AsInteger()});
  }
  std::vector<std::int32_t> numbers;
  for (const RejectedChange& r : out) numbers.push_back(r.change);
  std::sort(numbers.begin(), numbers.end());
  auto twice = std::adjacent_find(numbers.begin(), numbers.end());
  if (twice != numbers.end()) InvalidErrors(Fmt("change %d rejected twice", *twice));
  return out;
}

