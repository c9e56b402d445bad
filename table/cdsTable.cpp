#include "table/cdsTable.h"

#include <algorithm>
#include <utility>

#include "framework/strtools.h"
#include "platform/forms/class_registry.h"
#include "platform/rtl/application.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

// ---- index strings ----

IndexStringInfo DescribeIndexString(const String& indexString, int number, bool noPrimary) {
  IndexStringInfo info;
  info.options = number == 0 && !noPrimary ? kIndexOptionPrimary | kIndexOptionUnique : kIndexOptionCaseInsensitive;
  std::size_t start = 0;
  const auto option = [&](const char* flag) {
    if (indexString.find(flag) == String::npos) return false;
    start += 2;
    return true;
  };
  if (option("/d")) info.options |= kIndexOptionDescending;
  if (option("/u")) info.options |= kIndexOptionUnique;
  if (option("/c")) info.options &= ~kIndexOptionCaseInsensitive;
  if (option("/t")) info.options |= kIndexOptionText;
  info.fields = start < indexString.size() ? indexString.substr(start) : String();
  info.name = IndexNameFor(number, info.fields);
  return info;
}

String IndexNameFor(int number, const String& fields) {
  if (fields.find(';') != String::npos) return "sIndex_" + std::to_string(int(static_cast<std::int8_t>(number)));
  return Trim(fields);
}

// ---- construction and binding ----

TcdsTable::TcdsTable(TComponent* AOwner)
    : Implements(AOwner),
      FIndexes(MakeObject<TStringList>()),
      FValues(MakeObject<TStringList>()),
      FUserFields(MakeObject<TStringList>()),
      fFraseList(MakeObject<TStringList>()),
      Fpk_fields(MakeObject<TStringList>()) {
  Fpk_fields->SetDelimiter(';');
  FIndexes->OnChange = [this](TObject*) { IndexesChanged(); };
}

TcdsTable::~TcdsTable() { FreeOwnedServer(); }

void TcdsTable::BeforeDestruction() {
  Implements::BeforeDestruction();
  try {
    RefreshCloneSource();
  } catch (Exception& e) {
    Application().HandleException(e, this);
  } catch (const std::exception& e) {
    Exception failure(e.what());
    Application().HandleException(failure, this);
  }
}

void TcdsTable::RefreshCloneSource() {
  if (FCloneSource && FAppliedRecords > 0 && FCloneSource->Active()) FCloneSource->Refresh();
}

ObjectPtr<TcdsTable> TcdsTable::CreateWithTable(TcdsTable* tbl) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->SetRemoteServer(tbl->RemoteServer());
  table->SetProviderName(tbl->ProviderName());
  table->SetTableName(tbl->TableName());
  if (tbl->Active()) table->Open();
  return table;
}

ObjectPtr<TcdsTable> TcdsTable::CreateWithInfo(IQAVTableinfo* tinfo, TQAVDCOMConnection* qavalias,
                                                IQAVServer2* Server2, IQAVDataset* IDataset) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->InitFromTableInfo(tinfo, qavalias, Server2);
  if (table->FieldCount() == 0 && IDataset)
    InitFieldsFromDataset(table.get(), table->Indexes(), IDataset, false, true, nullptr, false);
  return table;
}

void TcdsTable::InitFromTableInfo(IQAVTableinfo* tinfo, TQAVDCOMConnection* qavalias, IQAVServer2* Server2) {
  FreeOwnedServer();
  if (qavalias) {
    if (qavalias->ServerGUID() != WideToUtf8(tinfo->Get_ServerGUID()))
      throw EWrongServerGUID("Неправильно задан идентификатор сервера");
    SetRemoteServer(qavalias);
  } else if (!Server2) {
    throw Exception("Не задана база данных!");
  } else {
    TQAVAlias* alias = NewObject<TQAVAlias>(nullptr);
    FOwnedRemoteServer = alias;
    SetRemoteServer(alias);
    alias->SetServer(Server2);
    alias->SetLoadFromFile(true);
    alias->SetServerGUID(WideToUtf8(tinfo->Get_ServerGUID()));
    alias->SetConnected(true);
  }
  SetProviderName(WideToUtf8(tinfo->Get_ProviderName()));
  SetTableName(WideToUtf8(tinfo->Get_TableName()));
  FCloneTableInfo = tinfo;
}

void TcdsTable::FreeOwnedServer() {
  TQAVAlias* alias = std::exchange(FOwnedRemoteServer, nullptr);
  if (!alias) return;
  if (RemoteServer() == alias) SetRemoteServer(nullptr);
  if (alias->Connected()) alias->SetConnected(false);
  alias->Free();
}

ComPtr<IQAVServer2> TcdsTable::Server() const {
  const auto* alias = dynamic_cast<const TQAVAlias*>(RemoteServer());
  return alias ? alias->Server() : nullptr;
}

ComPtr<IDBManager2> TcdsTable::DbManager() const {
  const auto* alias = dynamic_cast<const TQAVAlias*>(RemoteServer());
  return alias ? alias->DBManager() : nullptr;
}

bool TcdsTable::IsAutoInc(const TField* Field) {
  return dynamic_cast<const TAutoIncField*>(Field) || dynamic_cast<const TQAVAutoincField*>(Field);
}

bool TcdsTable::IsCopyable(const TField* Field) {
  return Field && Field->FieldKind() == fkData && Field->DataType() != ftGuid && !IsAutoInc(Field);
}

TFieldClass TcdsTable::GetFieldClass(TFieldType type) const {
  if (type == ftGuid) return [](TComponent* AOwner) -> TField* { return NewObject<TQAVGUIDFIeld>(AOwner); };
  return Implements::GetFieldClass(type);
}

void TcdsTable::Notification(TComponent* AComponent, TOperation Operation) {
  Implements::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FCloneSource) FCloneSource = nullptr;
  if (AComponent == fUpdateTable) fUpdateTable = nullptr;
  std::erase(FTableList, AComponent);
}

// The table keeps pointers to other components; each is linked with
// FreeNotification so that Notification forgets it when it is destroyed. A
// link outliving its use only costs that notification.
void TcdsTable::SetCloneSource(TcdsTable* Value) {
  FCloneSource = Value;
  FreeNotification(Value);
}

void TcdsTable::SetUpdateMaster(TDataSet* Value) {
  fUpdateTable = Value;
  FreeNotification(Value);
}

void TcdsTable::SetTableList(const std::vector<TcdsTable*>* Value) {
  FTableList.clear();
  if (!Value) return;
  for (TcdsTable* table : *Value) {
    FTableList.push_back(table);
    FreeNotification(table);
  }
}

void TcdsTable::Browse(const String&) {}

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

bool TcdsTable::MyFindKey(const TArrayOfConst& KeyValues) {
  bool matched = true;
  for (std::size_t i = 0; i < KeyValues.size() && matched; ++i)
    matched = KeyValueText(KeyValues[i]) == IndexFields(int(i))->AsString();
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

// ---- IQAVDataset ----

WideString TcdsTable::Get_FullName() { return Utf8ToWide(FFullName); }

HRESULT TcdsTable::Set_FullName(const WideString& Value) {
  FFullName = WideToUtf8(Value);
  return S_OK;
}

WideString TcdsTable::Get_tablename() { return Utf8ToWide(FTableName); }

HRESULT TcdsTable::Set_tablename(const WideString& Value) {
  FTableName = WideToUtf8(Value);
  return S_OK;
}

std::int32_t TcdsTable::Get_FieldCount() { return FieldCount(); }

ComPtr<IQAVField> TcdsTable::Get_Field(std::int32_t Index) {
  TField* field = Fields()[Index];
  if (dynamic_cast<TQAVAutoincField*>(field)) return ComPtr<IQAVField>(NewObject<TQAVAutoIncrementField>(field));
  return ComPtr<IQAVField>(NewObject<TQAVField>(field));
}

std::int32_t TcdsTable::Get_IndexCount() { return FIndexes->Count(); }

ComPtr<IQAVIndex> TcdsTable::Get_Index(std::int32_t Index) {
  const IndexStringInfo info = DescribeIndexString(FIndexes->Strings(Index), Index, FNoPrimary);
  return ComPtr<IQAVIndex>(NewObject<TQAVIndex>(info.name, info.fields, info.options));
}

WideString TcdsTable::Get_ProviderName() { return Utf8ToWide(ProviderName()); }

HRESULT TcdsTable::Set_ProviderName(const WideString& Value) {
  SetProviderName(WideToUtf8(Value));
  return S_OK;
}

std::int32_t TcdsTable::AUpdateType() { return std::int32_t(FupdateMethod); }

std::int32_t TcdsTable::get_UpdateType() { return std::int32_t(FupdateMethod); }

void TcdsTable::set_UpdateType(std::int32_t Value) { FupdateMethod = static_cast<TUpdateMethod>(Value); }

std::int32_t TcdsTable::ATableType() { return -1; }

// ---- IQAVPdoxUpdateTable ----

HRESULT TcdsTable::Pdox_UpdateTable(bool*) { return E_FAIL; }

HRESULT TcdsTable::Pdox_UpdateData(std::int32_t, const WideString&, bool*) { return E_FAIL; }

HRESULT TcdsTable::Pdox_Reindex() { return E_FAIL; }

HRESULT TcdsTable::Pdox_Refresh() {
  if (Active()) Refresh();
  return S_OK;
}

HRESULT TcdsTable::Pdox_DoBeforeUpdate() {
  if (BeforeDataUpdate) BeforeDataUpdate(this);
  return S_OK;
}

HRESULT TcdsTable::Pdox_DoValCheck(WideString* Msg) {
  if (Msg) Msg->clear();
  if (OnValCheck) OnValCheck(this);
  return S_OK;
}

HRESULT TcdsTable::Pdox_DoCheckUse(WideString* Msg) {
  if (Msg) Msg->clear();
  return E_FAIL;
}

HRESULT TcdsTable::Pdox_DoPackTable(WideString* Msg) {
  if (Msg) Msg->clear();
  return E_FAIL;
}

// ---- forms ----

namespace {

const EnumNames<TUpdateMethod> kUpdateMethodNames{"umReplace", "umAppend", "umAppendAndReplace",
                                                  "umDelete",  "umNone",   "umBySecodIndex"};

// A form names a method of its root for an event; the table's events take
// the data set.
template <TDataSetNotifyEvent TcdsTable::*event>
constexpr auto SetEvent = [](TcdsTable& table, TNotifyEvent handler) {
  table.*event = handler ? TDataSetNotifyEvent([handler](TDataSet* DataSet) { handler(DataSet); }) : nullptr;
};

const RegisteredClass cdsTableClass =
    ClassBuilder<TcdsTable>("TcdsTable", "TClientDataSet")
        .Property("FraseList", &TcdsTable::SetFraseList)
        .Property("Indexes", &TcdsTable::SetIndexes)
        .Property("Databasename", &TcdsTable::SetDatabasename)
        .Property("Fullname", &TcdsTable::SetFullname)
        .Property("UpdateType", &TcdsTable::SetUpdateType, kUpdateMethodNames)
        .Property("TableName", &TcdsTable::SetTableName)
        .Property("AutoCreate", &TcdsTable::SetAutoCreate)
        .Property("UserFields", &TcdsTable::SetUserFields)
        .Property("OnValCheck", SetEvent<&TcdsTable::OnValCheck>)
        .Property("BeforeUpdate", SetEvent<&TcdsTable::BeforeUpdate>)
        .Property("FromModule", &TcdsTable::SetFromModule)
        .Property("HiddenName", &TcdsTable::SetHiddenName)
        .Property("UpdateMaster", &TcdsTable::SetUpdateMaster)
        .Property("BeforeDataUpdate", SetEvent<&TcdsTable::BeforeDataUpdate>)
        .Property("SecondAfterPost", SetEvent<&TcdsTable::SecondAfterPost>)
        .Property("ForceCheck", &TcdsTable::SetForceCheck)
        .Register();

}  // namespace
