// TcdsTable's field-value lists and phrase lists: records as FieldName=Text
// lines and back, records located by such lines, and fields filled from
// phrases through the table's FraseList.
#include <algorithm>
#include <cmath>

#include "framework/strtools.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

namespace {

bool IsDateTime(const TField* field) { return dynamic_cast<const TDateTimeField*>(field) != nullptr; }

// A field's line of a field-value list.
String ValueLine(const TField* field) {
  if (IsDateTime(field)) return field->IsNull() ? String() : field->FieldName() + "=" + FloatToStr(field->AsDateTime());
  return field->FieldName() + "=" + field->AsString();
}

// A date number as EncodeTime and ComposeDateTime make it from whole
// milliseconds.
TDateTime ToMillisecond(TDateTime value) {
  const double days = std::trunc(value);
  return ComposeDateTime(days, double(std::llround(std::fabs(value - days) * 86400000.0)) / 86400000.0);
}

OleVariant KeyOf(const std::vector<OleVariant>& values) {
  return values.size() == 1 ? values.front() : VarArrayOf(values);
}

}  // namespace

ObjectPtr<TStringList> TcdsTable::GetFieldValues(bool FieldObj) { return GetFieldValues({}, FieldObj); }

ObjectPtr<TStringList> TcdsTable::GetFieldValues(OpenArray<String> ExceptFields, bool) {
  ObjectPtr<TStringList> list = MakeObject<TStringList>();
  for (TField* field : Fields()) {
    if (std::find(ExceptFields.begin(), ExceptFields.end(), field->FieldName()) != ExceptFields.end()) continue;
    list->AddObject(ValueLine(field), field);
  }
  return list;
}

void TcdsTable::SetFieldValues(TStrings* List, bool AllFields) {
  CheckEditState();
  for (int i = 0; i < List->Count(); ++i) {
    const String name = List->Names(i);
    TField* field = name.empty() ? nullptr : FindField(name);
    if (!IsCopyable(field) || (!AllFields && !field->IsNull())) continue;
    const String value = List->Values(name);
    if (auto* date = dynamic_cast<TDateTimeField*>(field)) {
      if (!value.empty()) SetFieldDate(date, StrToFloat(value));
    } else {
      SetFieldText(field, value);
    }
  }
}

void TcdsTable::getFieldValuesX(TStrings* List) { List->Assign(GetFieldValues(true).get()); }

void TcdsTable::GetFieldValuesEx(TStrings* List) {
  const ObjectPtr<TStringList> built = GetFieldValues(false);
  for (int i = 0; i < built->Count(); ++i) {
    const String name = AnsiUpperCase(built->Names(i));
    List->SetValues(name, built->ValueFromIndex(i));
    const int at = List->IndexOfName(name);
    if (at >= 0 && !List->Objects(at)) List->SetObjects(at, built->Objects(i));
  }
}

void TcdsTable::GetValuesList(std::vector<ObjectPtr<TStringList>>& List, OpenArray<String> ExceptFields,
                              bool FieldObj) {
  First();
  while (!Eof()) {
    List.push_back(GetFieldValues(ExceptFields, FieldObj));
    Next();
  }
}

bool TcdsTable::LocateValues(TStrings* Values) {
  std::vector<String> names;
  std::vector<OleVariant> asRead, toMillisecond;
  bool rounded = false;
  for (int i = 0; i < Values->Count(); ++i) {
    const String name = Values->Names(i);
    if (name.empty()) continue;
    const String text = Values->Values(name);
    names.push_back(name);
    double number = 0;
    if (IsDateTime(FindField(name)) && TryStrToFloat(text, number)) {
      asRead.push_back(OleVariant::FromDate(number));
      toMillisecond.push_back(OleVariant::FromDate(ToMillisecond(number)));
      rounded = rounded || ToMillisecond(number) != number;
    } else {
      asRead.emplace_back(text);
      toMillisecond.emplace_back(text);
    }
  }
  if (names.empty()) return false;
  const String keyFields = JoinNonEmpty(";", names);
  if (Locate(keyFields, KeyOf(asRead), TLocateOptions{})) return true;
  return rounded && Locate(keyFields, KeyOf(toMillisecond), TLocateOptions{});
}

void TcdsTable::appendValues(TcdsTable* cds) {
  FValues->Clear();
  for (const TField* field : (cds ? cds : this)->Fields()) FValues->SetValues(field->FieldName(), field->Text());
}

void TcdsTable::setFrases(TStrings* List, bool AllFields) {
  CheckEditState();
  for (int i = 0; i < fFraseList->Count(); ++i) {
    const String fieldName = fFraseList->Names(i);
    TField* field = FieldByName(fieldName);
    const int phrase = List->IndexOfName(fFraseList->Values(fieldName));
    if (phrase < 0 || field->FieldKind() != fkData || (!AllFields && !field->IsNull()) || IsAutoInc(field)) continue;
    const String text = List->ValueFromIndex(phrase);
    if (IsDateTime(field))
      field->SetAsDateTime(StrToFloat(text));
    else
      field->SetAsString(text);
  }
}
