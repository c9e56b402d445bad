// TcdsTable's field-value lists and phrase lists: records as FieldName=Text
// lines and back, records located by such lines, and fields filled from
// phrases through the table's FraseList.
#include <algorithm>
#include <cmath>

#include "framework/strtools.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"
#include "table/cdsTable_lists.h"

namespace {

bool IsDateTime(const TField* field) { return dynamic_cast<const TDateTimeField*>(field) != nullptr; }

// A date number as EncodeTime and ComposeDateTime make it from whole
// milliseconds.
TDateTime ToMillisecond(TDateTime value) {
  const double days = std::trunc(value);
  return ComposeDateTime(days, double(std::llround(std::fabs(value - days) * 86400000.0)) / 86400000.0);
}

bool IsFloat(const TField* field) { return dynamic_cast<const TFloatField*>(field) != nullptr; }

OleVariant KeyOf(const std::vector<OleVariant>& values) {
  return values.size() == 1 ? values.front() : VarArrayOf(values);
}

// A field's text in a list, the field not being a null date-time.
String TextOf(const TField* field, bool isDate) { return isDate ? FloatToStr(field->AsDateTime()) : field->AsString(); }

// A list's text into a field; `date` is the field as a date-time field, or nil.
void WriteText(TField* field, TDateTimeField* date, const String& text) {
  if (!date) SetFieldString(field, text);
  else if (!text.empty()) SetFieldDate(date, StrToFloat(text));
}

// The first record, in the current order, whose fields give the texts of the
// lines that name them; the cursor stays where it was when there is none.
bool LocateByTexts(TDataSet& table, const std::vector<const TField*>& fields, const std::vector<String>& texts) {
  table.DisableControls();
  const ScopeGuard enable([&] { table.EnableControls(); });
  const TBookmark start = table.Bookmark();
  for (table.First(); !table.Eof(); table.Next()) {
    bool same = true;
    for (std::size_t i = 0; i < fields.size() && same; ++i) same = table_lists::ValueText(fields[i]) == texts[i];
    if (same) return true;
  }
  table.SetBookmark(start);
  return false;
}

}  // namespace

namespace table_lists {

std::optional<String> ValueText(const TField* field) {
  const bool isDate = IsDateTime(field);
  if (isDate && field->IsNull()) return std::nullopt;
  return TextOf(field, isDate);
}

void WriteValueText(TField* field, const String& text) {
  WriteText(field, dynamic_cast<TDateTimeField*>(field), text);
}

ListCopy::ListCopy(const TDataSet& from, const TDataSet& to) {
  for (const TField* field : from.Fields()) {
    // The line's name is the field's up to its first "=".
    const String name = field->FieldName().substr(0, field->FieldName().find('='));
    TField* target = name.empty() ? nullptr : to.FindField(name);
    if (!TcdsTable::IsCopyable(target)) continue;
    // Texts and blobs read back exactly from their texts.
    const bool textIsValue = dynamic_cast<const TStringField*>(field) || dynamic_cast<const TBlobField*>(field);
    pairs_.push_back({field, target, field->DataType() == target->DataType() && !textIsValue, IsDateTime(field),
                      dynamic_cast<TDateTimeField*>(target)});
  }
  taken_.resize(pairs_.size());
}

void ListCopy::Read() {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const Pair& pair = pairs_[i];
    Taken& taken = taken_[i];
    taken.line = !(pair.fromDate && pair.from->IsNull());
    if (!taken.line) continue;
    if (pair.byValue)
      taken.value = pair.from->Value();
    else
      taken.text = TextOf(pair.from, pair.fromDate);
  }
}

void ListCopy::Write(bool AllFields) const {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const Pair& pair = pairs_[i];
    const Taken& taken = taken_[i];
    TField* target = pair.to;
    if (!taken.line || (!AllFields && !target->IsNull())) continue;
    if (!pair.byValue) {
      WriteText(target, pair.toDate, taken.text);
    } else if (taken.value.IsNull()) {
      if (!target->IsNull()) target->Clear();
    } else if (target->IsNull() || !(target->Value() == taken.value)) {
      target->SetValue(taken.value);
    }
  }
}

}  // namespace table_lists

using table_lists::ValueText;
using table_lists::WriteValueText;

ObjectPtr<TStringList> TcdsTable::GetFieldValues(bool FieldObj) { return GetFieldValues({}, FieldObj); }

ObjectPtr<TStringList> TcdsTable::GetFieldValues(OpenArray<String> ExceptFields, bool) {
  ObjectPtr<TStringList> list = MakeObject<TStringList>();
  for (TField* field : Fields()) {
    if (std::find(ExceptFields.begin(), ExceptFields.end(), field->FieldName()) != ExceptFields.end()) continue;
    const std::optional<String> text = ValueText(field);
    list->AddObject(text ? field->FieldName() + "=" + *text : String(), field);
  }
  return list;
}

void TcdsTable::SetFieldValues(TStrings* List, bool AllFields) {
  CheckEditState();
  for (int i = 0; i < List->Count(); ++i) {
    const String name = List->Names(i);
    TField* field = name.empty() ? nullptr : FindField(name);
    if (!IsCopyable(field) || (!AllFields && !field->IsNull())) continue;
    WriteValueText(field, List->Values(name));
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
  std::vector<String> names, texts;
  std::vector<const TField*> fields;
  std::vector<OleVariant> asRead, toMillisecond;
  bool rounded = false, floats = false;
  for (int i = 0; i < Values->Count(); ++i) {
    const String name = Values->Names(i);
    if (name.empty()) continue;
    const String text = Values->Values(name);
    names.push_back(name);
    texts.push_back(text);
    fields.push_back(FindField(name));
    floats = floats || IsFloat(fields.back());
    double number = 0;
    if (IsDateTime(fields.back()) && TryStrToFloat(text, number)) {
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
  if (rounded && Locate(keyFields, KeyOf(toMillisecond), TLocateOptions{})) return true;
  // A float's text keeps 15 digits, so the number it reads as may be none
  // that the table holds.
  return floats && LocateByTexts(*this, fields, texts);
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
