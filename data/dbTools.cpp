#include "data/dbTools.h"

#include "data/qav_fields.h"
#include "framework/strtools.h"
#include "platform/com/error_info.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

void StartEditing(TDataSet* DataSet) {
  if (DataSet->State() != dsEdit && DataSet->State() != dsInsert) DataSet->Edit();
}

namespace {

// The field class for a description, as CreateFieldFromInfo chooses it.
TFieldClass ClassForInfo(bool IsAuto, TFieldType Type, bool OwnAutoinc, TFieldClass FieldClass) {
  if (IsAuto && !FieldClass)
    return OwnAutoinc ? &CreateFieldOfClass<TQAVAutoincField> : &CreateFieldOfClass<TAutoIncField>;
  if (Type == ftGuid) return &CreateFieldOfClass<TQAVGUIDFIeld>;
  if (Type == ftAutoInc && FieldClass) return FieldClass;
  return DefaultFieldClass(Type);
}

TFieldKind FieldKindOf(std::int32_t Ordinal) {
  if (Ordinal < fkData || Ordinal > fkAggregate)
    throw EConvertError(std::to_string(Ordinal) + " is not a field kind");
  return static_cast<TFieldKind>(Ordinal);
}

}  // namespace

TIndexData MakeIndexData(bool IsIndexName, const String& IndexName) { return {IsIndexName, IndexName, false}; }

namespace {

// The change-only assignment by the text `read` gives and `write` sets.
void SetChangedText(TField* Field, const String& Value, String (TField::*read)() const,
                    void (TField::*write)(const String&)) {
  if (!Field || (Field->*read)() == Value) return;
  StartEditing(Field->DataSet());
  if (Value.empty())
    Field->Clear();
  else
    (Field->*write)(Value);
}

}  // namespace

void SetFieldText(TField* Field, const String& Value) { SetChangedText(Field, Value, &TField::Text, &TField::SetText); }

void SetFieldDate(TDateTimeField* Field, TDateTime Value) {
  if (!Field || Field->AsDateTime() == Value) return;
  StartEditing(Field->DataSet());
  if (Value == 0)
    Field->Clear();
  else
    Field->SetAsDateTime(Value);
}

void SetFieldString(TField* Field, const String& Value) {
  SetChangedText(Field, Value, &TField::AsString, &TField::SetAsString);
}

void CopyFieldAttributes(TDataSet* Source, TDataSet* Dest, bool CopyEvents) {
  for (TField* from : Source->Fields()) {
    TField* to = Dest->FindField(from->FieldName());
    if (!to) continue;
    to->SetVisible(from->Visible());
    to->SetDisplayLabel(from->DisplayLabel());
    auto* floatFrom = dynamic_cast<TFloatField*>(from);
    if (auto* floatTo = dynamic_cast<TFloatField*>(to); floatFrom && floatTo)
      floatTo->SetDisplayFormat(floatFrom->DisplayFormat());
    if (CopyEvents) {
      to->OnChange = from->OnChange;
      to->OnGetText = from->OnGetText;
      to->OnSetText = from->OnSetText;
      to->OnValidate = from->OnValidate;
    }
    to->SetProviderFlags(from->ProviderFlags());
  }
}

void CopyProviderFlags(TDataSet* Source, TDataSet* Dest) {
  for (TField* from : Source->Fields())
    if (TField* to = Dest->FindField(from->FieldName())) to->SetProviderFlags(from->ProviderFlags());
}

OleVariant VarRecToVariant(const TVarRec& Item) {
  switch (Item.Kind()) {
    case vtInteger: return OleVariant(Item.AsInteger());
    case vtObject: return OleVariant(std::int64_t(reinterpret_cast<std::intptr_t>(Item.AsObject())));
    case vtBoolean: return OleVariant(Item.AsBoolean());
    case vtChar: return OleVariant(AnsiString::FromBytes(String(1, Item.AsChar())));
    case vtString:
    case vtAnsiString: return OleVariant(Item.AsAnsiString());
    case vtExtended: return OleVariant(double(Item.AsExtended()));
    case vtCurrency: return OleVariant(Item.AsCurrency().ToDouble());
    case vtWideChar: return OleVariant(WideToUtf8(WideString(1, Item.AsWideChar())));
    case vtUnicodeString: return OleVariant(Item.AsString());
    case vtWideString: return OleVariant(Item.AsWideString());
    case vtInt64: return OleVariant(Item.AsInt64());
    case vtVariant: return Item.AsVariant();
    default: return OleVariant::Null();
  }
}

OleVariant VarArrayOfConst(TArrayOfConst Items) {
  std::vector<OleVariant> values;
  values.reserve(Items.size());
  for (const TVarRec& item : Items) values.push_back(VarRecToVariant(item));
  return VarArrayOf(std::move(values));
}

OleVariant VarArrayOfVariants(OpenArray<OleVariant> Items) {
  return VarArrayOf(std::vector<OleVariant>(Items.begin(), Items.end()));
}

BSTR TQAVField::Get_FieldName() { return SafeCallText(IQAVField::IID, [&] { return Utf8ToWide(FField->FieldName()); }); }
std::int32_t TQAVField::Get_DataType() { return FField->DataType(); }
std::int32_t TQAVField::Get_Size() { return FField->Size(); }
std::int32_t TQAVField::Get_Required() { return FField->Required() ? 1 : 0; }
std::int32_t TQAVField::Get_FieldKind() { return FField->FieldKind(); }
BSTR TQAVField::Get_DisplayLabel() {
  return SafeCallText(IQAVField::IID, [&] { return Utf8ToWide(FField->DisplayLabel()); });
}

BSTR TQAVIndex::Get_IndexName() { return SafeCallText(IQAVIndex::IID, [&] { return Utf8ToWide(FIndexName); }); }
BSTR TQAVIndex::Get_IndexFields() { return SafeCallText(IQAVIndex::IID, [&] { return Utf8ToWide(FIndexFields); }); }
std::int32_t TQAVIndex::Get_Options() { return FOptions; }

bool IsAutoincInfo(IQAVField* Info) {
  ComPtr<IQAVAutoincField> marker;
  return Supports(Info, marker);
}

TField* CreateFieldFromInfo(TDataSet* Table, IQAVField* Info, bool OwnAutoinc, TFieldClass FieldClass,
                            bool IncludeNonData) {
  if (!IncludeNonData && Info->Get_FieldKind() != fkData) return nullptr;
  const bool isAuto = IsAutoincInfo(Info);
  const std::int32_t type = Info->Get_DataType();
  const TFieldType fieldType = type >= 0 && type < kFieldTypeCount ? static_cast<TFieldType>(type) : ftUnknown;
  const TFieldClass cls = ClassForInfo(isAuto, fieldType, OwnAutoinc, FieldClass);
  if (!cls) return nullptr;
  // An unknown kind is refused before the table owns a field it would never list.
  const TFieldKind kind = FieldKindOf(Info->Get_FieldKind());
  TField* field = cls(Table);
  field->SetRequired(Info->Get_Required() == 1);
  field->SetSize(Info->Get_Size());
  field->SetFieldName(WideToUtf8(BStr::Take(Info->Get_FieldName())));
  field->SetFieldKind(kind);
  field->SetDisplayLabel(WideToUtf8(BStr::Take(Info->Get_DisplayLabel())));
  field->SetDataSet(Table);
  if (isAuto || dynamic_cast<TAutoIncField*>(field))
    field->SetProviderFlags(field->ProviderFlags().Exclude(pfInUpdate));
  return field;
}

TDataSet* InitFieldsFromDataset(TDataSet* Table, TStrings* Indexes, IQAVDataset* Source, bool FirstIndexOnly,
                                bool OwnAutoinc, TFieldClass FieldClass, bool IncludeNonData) {
  TStringList keyFields;
  if (Indexes) Indexes->Clear();
  for (std::int32_t i = 0, n = Source->Get_IndexCount(); i < n; ++i) {
    const ComPtr<IQAVIndex> index = Adopt(Source->Get_Index(i));
    if (!index) CheckSafeCallResult(E_FAIL);
    const String fields = WideToUtf8(BStr::Take(index->Get_IndexFields()));
    if (Indexes) Indexes->Add(fields);
    if (i != 0) continue;
    SplitText(fields, ';', keyFields);
    if (FirstIndexOnly) break;
  }
  while (Table->FieldCount() > 0) Table->Fields()[0]->Free();
  for (std::int32_t i = 0, n = Source->Get_FieldCount(); i < n; ++i) {
    const ComPtr<IQAVField> info = Adopt(Source->Get_Field(i));
    if (!info) CheckSafeCallResult(E_FAIL);
    TField* field = CreateFieldFromInfo(Table, info.get(), OwnAutoinc, FieldClass, IncludeNonData);
    if (!field) continue;
    for (int k = 0; k < keyFields.Count(); ++k)
      if (SameText(keyFields.Strings(k), field->FieldName())) {
        field->SetProviderFlags(field->ProviderFlags().Include(pfInKey));
        break;
      }
  }
  return Table;
}
