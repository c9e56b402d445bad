#include "platform/db/params.h"

#include "platform/db/dataset.h"
#include "platform/db/db_text.h"
#include "platform/rtl/text.h"

namespace {

// The variant type that holds values of a data type; varEmpty when values
// are kept as given, 0xFFFF when the type holds no value at all.
TVarType VarTypeFor(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: return varUString;
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
    case ftGuid: return varOleStr;
    case ftSmallint:
    case ftShortint:
    case ftByte: return varSmallint;
    case ftInteger:
    case ftWord:
    case ftAutoInc: return varInteger;
    case ftLongWord:
    case ftLargeint: return varInt64;
    case ftBoolean: return varBoolean;
    case ftFloat:
    case ftSingle:
    case ftExtended: return varDouble;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return varCurrency;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: return varDate;
    case ftVariant:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: return varEmpty;
    default: return 0xFFFF;
  }
}

}  // namespace

TFieldType VarTypeToDataType(TVarType type) {
  switch (type) {
    case varSmallint:
    case varShortInt:
    case varByte: return ftSmallint;
    case varInteger:
    case varWord: return ftInteger;
    case varLongWord:
    case varInt64:
    case varUInt64: return ftLargeint;
    case varSingle:
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString:
    case varUString: return ftString;
    case varOleStr: return ftWideString;
    case varArray | varByte: return ftBlob;
    case varVariant:
    case varUnknown:
    case varDispatch: return ftVariant;
    default: return ftUnknown;
  }
}

TParam::TParam(TParams* collection) : collection_(collection) {}

void TParam::SetDataType(TFieldType type) {
  dataType_ = type;
  if (IsNull()) return;
  TVarType target = VarTypeFor(type);
  if (target == varEmpty) return;
  if (target == 0xFFFF) {
    Clear();
    return;
  }
  try {
    value_ = VarAsType(value_, target);
  } catch (const Exception&) {
    Clear();
  }
}

void TParam::SetValue(const OleVariant& v) {
  OleVariant value = v.IsByRef() ? v.Deref() : v;
  if (dataType_ == ftUnknown) dataType_ = VarTypeToDataType(value.Type());
  value_ = value;
  bound_ = true;
}

void TParam::SetTyped(TFieldType type, const OleVariant& v) {
  dataType_ = type;
  value_ = v;
  bound_ = true;
}

void TParam::SetAsBlob(const std::vector<std::uint8_t>& bytes) { SetTyped(ftBlob, VarArrayFromBytes(bytes)); }

void TParam::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TParam*>(Source)) {
    name_ = p->name_;
    dataType_ = p->dataType_;
    paramType_ = p->paramType_;
    precision_ = p->precision_;
    numericScale_ = p->numericScale_;
    size_ = p->size_;
    value_ = p->value_;
    bound_ = p->bound_;
    return;
  }
  TPersistent::Assign(Source);
}

TParams::~TParams() = default;

TParam* TParams::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(dbtext::Fmt("List index out of bounds (%d)", index));
  return items_[std::size_t(index)].get();
}

TParam* TParams::AddParam() {
  items_.push_back(MakeObject<TParam>(this));
  return items_.back().get();
}

TParam* TParams::CreateParam(TFieldType type, const String& name, TParamType kind) {
  TParam* p = AddParam();
  p->SetName(name);
  p->SetDataType(type);
  p->SetParamType(kind);
  return p;
}

TParam* TParams::FindParam(const String& name) const {
  for (const auto& p : items_)
    if (SameText(p->Name(), name)) return p.get();
  return nullptr;
}

TParam* TParams::ParamByName(const String& name) const {
  TParam* p = FindParam(name);
  if (!p) DatabaseError(dbtext::Fmt("Parameter '%s' not found", name.c_str()));
  return p;
}

void TParams::Delete(int index) {
  Items(index);
  items_.erase(items_.begin() + index);
}

void TParams::Clear() { items_.clear(); }

void TParams::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TParams*>(Source)) {
    if (other == this) return;
    Clear();
    for (const auto& p : other->items_) AddParam()->Assign(p.get());
    return;
  }
  TPersistent::Assign(Source);
}
