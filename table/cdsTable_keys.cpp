// TcdsTable's index strings (their options and names), its client-side
// order, its key search (FindKey, MyFindKey with a fetch of missing
// records, ranges) and the key values by which it saves and finds its
// current record.
#include <algorithm>
#include <utility>

#include "framework/strtools.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"
#include "table/cdsTable.h"

// ---- index strings ----

IndexStringInfo DescribeIndexString(const String& indexString, int number, bool noPrimary) {
  IndexStringInfo info;
  info.options = number == 0 && !noPrimary ? kIndexOptionPrimary | kIndexOptionUnique : kIndexOptionCaseInsensitive;
  std::size_t skipped = 0;  // characters, not bytes: a name may be in any script
  const auto option = [&](const char* flag) {
    if (indexString.find(flag) == String::npos) return false;
    skipped += 2;
    return true;
  };
  if (option("/d")) info.options |= kIndexOptionDescending;
  if (option("/u")) info.options |= kIndexOptionUnique;
  if (option("/c")) info.options &= ~kIndexOptionCaseInsensitive;
  if (option("/t")) info.options |= kIndexOptionText;
  info.fields = indexString.substr(Utf8PrefixBytes(indexString, skipped));
  info.name = IndexNameFor(number, info.fields);
  return info;
}

String IndexNameFor(int number, const String& fields) {
  if (fields.find(';') != String::npos) return "sIndex_" + std::to_string(int(static_cast<std::int8_t>(number)));
  return Trim(fields);
}

// ---- index strings and order ----

void TcdsTable::SetIndexes(const TStrings* Value) { FIndexes->Assign(const_cast<TStrings*>(Value)); }

void TcdsTable::IndexesChanged() {
  Fpk_fields->Clear();
  if (FIndexes->Count() > 0) Fpk_fields->SetDelimitedText(FIndexes->Strings(0));
}

TIndexData TcdsTable::getIndexstring() const {
  if (!IndexFieldNames().empty()) return MakeIndexData(false, IndexFieldNames());
  return MakeIndexData(true, IndexName());
}

void TcdsTable::SetIndexString(const TIndexData& indexdata) {
  if (indexdata.IsIndexName) {
    SetIndexName(indexdata.IndexName);
    return;
  }
  if (IndexFieldNames() == indexdata.IndexName) return;
  CancelRange();
  SelectIndexForFields(indexdata.IndexName, true);
}

void TcdsTable::SetIndexString(const String& indexfieldnames) { SetIndexString(MakeIndexData(false, indexfieldnames)); }

void TcdsTable::SetIndexStringX(const TIndexData& indexdata) {
  if (indexdata.IsIndexName) {
    SetIndexName(indexdata.IndexName);
    return;
  }
  SelectIndexForFields(indexdata.IndexName, false);
}

void TcdsTable::SelectIndexForFields(const String& fields, bool ignoreCase) {
  IndexDefs().Update();
  for (int i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& def = IndexDefs()[i];
    if (ignoreCase ? SameText(def.Fields, fields) : def.Fields == fields) {
      SetIndexName(def.Name);
      return;
    }
  }
  const String name = IndexNameFor(IndexDefs().Count(), fields);
  AddIndex(name, fields, TIndexOptions{ixCaseInsensitive}, String(), String(), 0);
  SetIndexName(name);
}

String TcdsTable::get_indexfieldnames() const {
  std::vector<String> names;
  for (int i = 0; i < IndexFieldCount(); ++i) names.push_back(IndexFields(i)->FieldName());
  return JoinNonEmpty(";", names);
}

String TcdsTable::GetFullIndex(const String& Part) const {
  if (Part.empty()) return Part;
  for (int i = 0; i < FIndexes->Count(); ++i)
    if (FIndexes->Strings(i).starts_with(Part)) return FIndexes->Strings(i);
  return Part;
}

// ---- key search ----

namespace {

std::vector<OleVariant> Variants(const TArrayOfConst& values) {
  std::vector<OleVariant> result;
  result.reserve(values.size());
  for (const TVarRec& value : values) result.push_back(VarRecToVariant(value));
  return result;
}

}  // namespace

String KeyValueText(const TVarRec& value) {
  switch (value.Kind()) {
    case vtInteger: return IntToStr(value.AsInteger());
    case vtInt64: return IntToStr(value.AsInt64());
    case vtBoolean: return value.AsBoolean() ? "True" : "False";
    case vtChar: return AnsiToUtf8(AnsiString::FromBytes(std::string(1, value.AsChar())));
    case vtWideChar: return WideToUtf8(WideString(1, value.AsWideChar()));
    case vtString:
    case vtAnsiString: return AnsiToUtf8(value.AsAnsiString());
    case vtPChar: return value.AsPChar() ? AnsiToUtf8(AnsiString::FromBytes(value.AsPChar())) : String();
    case vtPWideChar: return value.AsPWideChar() ? WideToUtf8(WideString(value.AsPWideChar())) : String();
    case vtWideString: return WideToUtf8(value.AsWideString());
    case vtUnicodeString: return value.AsString();
    case vtExtended: return FloatToStr(double(value.AsExtended()));
    case vtCurrency: return CurrToStr(value.AsCurrency());
    case vtVariant: return VarToStr(value.AsVariant());
    case vtObject: return value.AsObject() ? value.AsObject()->ClassName() : String();
    case vtClass: return ClassNameOf(value.AsClass());
    case vtPointer:
    case vtInterface: return String();
  }
  return String();
}

bool TcdsTable::FindKey(const TArrayOfConst& KeyValues) { return FindKey(Variants(KeyValues)); }

namespace {

// Whether a field's text is that of an integer in decimal (not null) or
// nothing (null), whatever its value.
bool HoldsIntegerText(const TField& field) {
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    case ftByte: return true;
    default: return false;
  }
}

// KeyValueText(value) == field.AsString(): an integer against an integer
// field compares as numbers, which is the same answer without writing either
// out (a null field's text is empty, and no integer's is).
bool KeyValueMatches(const TVarRec& value, const TField& field) {
  if ((value.Kind() == vtInteger || value.Kind() == vtInt64) && HoldsIntegerText(field))
    return !field.IsNull() &&
           field.AsLargeInt() == (value.Kind() == vtInteger ? std::int64_t(value.AsInteger()) : value.AsInt64());
  return KeyValueText(value) == field.AsString();
}

}  // namespace

bool TcdsTable::MyFindKey(const TArrayOfConst& KeyValues) {
  bool matched = true;
  for (std::size_t i = 0; i < KeyValues.size() && matched; ++i) matched = KeyValueMatches(KeyValues[i], *IndexFields(int(i)));
  if (matched) return true;
  const bool found = PacketRecords() == 0 ? FindKey2(KeyValues) : FindKey(KeyValues);
  if (AfterScroll) AfterScroll(this);
  return found;
}

bool TcdsTable::FindKey2(const TArrayOfConst& KeyValues) {
  if (FindKey(KeyValues)) return true;
  // One parameter per index field that a value is given for: fewer values
  // than index fields leave the last fields without one.
  std::vector<OleVariant> params;
  const int count = std::min(IndexFieldCount(), int(KeyValues.size()));
  for (int i = 0; i < count; ++i) {
    const TField* field = IndexFields(i);
    params.push_back(VarArrayOf({OleVariant(Utf8ToWide(field->FieldName())), VarRecToVariant(KeyValues[std::size_t(i)]),
                                 OleVariant(std::int32_t(field->DataType()))}));
  }
  OleVariant packed = VarArrayOf(std::move(params));
  int recs = 0;
  AddDataPacket(DoGetRecords(-1, recs, 0, WideString(), packed), false);
  return FindKey(KeyValues);
}

void TcdsTable::SetRangeX(const TArrayOfConst& Values) {
  const std::vector<OleVariant> values = Variants(Values);
  SetRange(values, values);
}

void TcdsTable::SetRangeD(const TArrayOfConst& StartValues, const TArrayOfConst& EndValues) {
  SetRange(Variants(StartValues), Variants(EndValues));
}

String TcdsTable::IndexValEx(const String& FieldName, const String& IndexFields, const TArrayOfConst& KeyValues,
                             const String& Default) {
  Open();
  const TIndexData saved = getIndexstring();
  const ScopeGuard restore([&] { SetIndexString(saved); });
  SetIndexString(MakeIndexData(false, IndexFields));
  return FindKey(KeyValues) ? FieldByName(FieldName)->AsString() : Default;
}

// ---- key values ----

OleVariant TcdsTable::getkeyvalues() const {
  if (Fpk_fields->Count() == 0) return OleVariant::Null();
  std::vector<OleVariant> values;
  for (int i = 0; i < Fpk_fields->Count(); ++i) values.push_back(FieldByName(Fpk_fields->Strings(i))->Value());
  return VarArrayOf(std::move(values));
}

bool TcdsTable::gotokeyvalues(const OleVariant& keyvalues) {
  if (keyvalues.IsEmpty() || keyvalues.IsNull()) return false;
  return Locate(FIndexes->Strings(0), keyvalues, TLocateOptions{});
}

void TcdsTable::pushb() { Fb = getkeyvalues(); }

void TcdsTable::popb() { gotokeyvalues(Fb); }
