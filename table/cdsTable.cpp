#include "table/cdsTable.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "data/qav_dbparams.h"
#include "framework/strtools.h"
#include "platform/com/error_info.h"
#include "platform/db/db_text.h"
#include "platform/forms/class_registry.h"
#include "platform/rtl/application.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid_generation.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"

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
  OnPostError = [this](TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
    PostErrorHandler(DataSet, E, Action);
  };
  OnReconcileError = [this](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                            TReconcileAction& Action) { ReconcileErrorHandler(DataSet, E, UpdateKind, Action); };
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
  // A binding through the table's own private alias keeps that alias.
  if (!qavalias || qavalias != FOwnedRemoteServer) FreeOwnedServer();
  if (qavalias) {
    if (qavalias->ServerGUID() != WideToUtf8(BStr::Take(tinfo->Get_ServerGUID())))
      throw EWrongServerGUID("Неправильно задан идентификатор сервера");
    SetRemoteServer(qavalias);
  } else if (!Server2) {
    throw Exception("Не задана база данных!");
  } else {
    TQAVAlias* alias = NewObject<TQAVAlias>(nullptr);
    FOwnedRemoteServer = alias;
    SetRemoteServer(alias);
    // The name under which SQL and refreshes reach the table's database.
    alias->SetDatabasename(WideToUtf8(BStr::Take(tinfo->Get_Databasename())));
    alias->SetServer(Server2);
    alias->SetLoadFromFile(true);
    alias->SetServerGUID(WideToUtf8(BStr::Take(tinfo->Get_ServerGUID())));
    alias->SetConnected(true);
  }
  SetProviderName(WideToUtf8(BStr::Take(tinfo->Get_ProviderName())));
  SetTableName(WideToUtf8(BStr::Take(tinfo->Get_TableName())));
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

// ---- life-cycle hooks ----

namespace {

// A name that may stand in SQL text as it is: letters of any script (as
// ICU classes them), digits and "_", not starting with a digit. Both of the
// host's engines read such a name as one identifier.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size();) {
    const bool first = i == 0;
    char32_t cp;
    if (!DecodeUtf8(name, i, cp)) return false;
    const bool digit = u_isdigit(static_cast<UChar32>(cp));
    if (first && digit) return false;
    if (!digit && cp != U'_' && !u_isalpha(static_cast<UChar32>(cp))) return false;
  }
  return true;
}

// A table name: plain identifiers joined by dots, as a schema's table (main.t).
bool IsPlainTableName(std::string_view name) {
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!IsPlainIdentifier(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

String CycleMessage(const TcdsTable* table) {
  return Format("Подчинённые таблицы образуют кольцо: таблица \"%s\" (%s) входит в своё же дерево подчинённых",
                table->Fullname(), table->TableName());
}

}  // namespace

void TcdsTable::Loaded() {
  Implements::Loaded();
  FIndexFieldNames = IndexFieldNames();
}

void TcdsTable::DoBeforeOpen() {
  Implements::DoBeforeOpen();
  FDriverType.clear();
  // Only a linked table asks for none of its records before its master has one.
  if (!FNullMasterValues || !MasterSource() || MasterFields().empty() || IndexFieldNames().empty()) return;
  Params().Clear();
  const std::vector<String> names = dbtext::SplitNames(IndexFieldNames());
  if (!names.empty()) Params().CreateParam(ftUnknown, names[0], ptInput)->SetValue(OleVariant::Null());
}

void TcdsTable::DoAfterOpen() {
  if (IndexFieldNames().empty() && !FIndexFieldNames.empty()) SetIndexString(FIndexFieldNames);
  OpenDetailTables();
  Implements::DoAfterOpen();
  FIncField = nullptr;
  FGUIDField = nullptr;
  // Until both are found, a later field of a kind replaces an earlier one.
  for (TField* field : Fields()) {
    if (IsAutoInc(field)) {
      FIncField = field;
      field->SetReadOnly(false);
    } else if (auto* guid = dynamic_cast<TQAVGUIDFIeld*>(field)) {
      FGUIDField = guid;
    }
    if (FIncField && FGUIDField) break;
  }
  if (auto* alias = dynamic_cast<TQAVAlias*>(RemoteServer()))
    if (ComPtr<IDBDriver2> driver = alias->Driver()) FDriverType = WideToUtf8(BStr::Take(driver->DriverTypeName()));
}

void TcdsTable::DoOnNewRecord() {
  if (FIncField) {
    FIncField->SetAsInteger(Finc--);
    FAutoIncRefresh = !FInBulk && FDriverType == "BDE";
  }
  if (FGUIDField && FGUIDField->IsNull()) {
    // A record without a new GUID is still a record: the field stays null.
    try {
      FGUIDField->SetAsGuid(CreateGUID());
    } catch (const EOSError&) {
    }
  }
  Implements::DoOnNewRecord();
}

void TcdsTable::DoBeforePost() {
  Implements::DoBeforePost();
  if (!FFillDefaultValues || FieldCount() < Fpk_fields->Count()) return;
  for (int i = 0; i < Fpk_fields->Count(); ++i) {
    TField* field = Fields()[i];
    if (!field->IsNull()) continue;
    switch (field->DataType()) {
      case ftString: field->SetAsString(String()); break;
      case ftSmallint:
      case ftInteger: field->SetAsInteger(0); break;
      case ftDate:
      case ftDateTime: field->SetAsDateTime(Now()); break;
      default: break;
    }
  }
}

void TcdsTable::DoBeforeRefresh() {
  Implements::DoBeforeRefresh();
  FKeyValues = getkeyvalues();
}

void TcdsTable::DoAfterRefresh() {
  Implements::DoAfterRefresh();
  if (FLocateAfterRefresh && Fpk_fields->Count() > 0) gotokeyvalues(FKeyValues);
}

void TcdsTable::DoBeforeClose() {
  Implements::DoBeforeClose();
  const Cascade path = PathThrough();
  for (TcdsTable* table : std::vector<TcdsTable*>(FTableList)) {
    if (std::find(path.begin(), path.end(), table) != path.end()) throw Exception(CycleMessage(table));
    ValueRestorer<const Cascade*> step(table->FCascade, &path);
    table->Close();
  }
}

void TcdsTable::DoAfterClose() {
  Implements::DoAfterClose();
  FIncField = nullptr;
  // The field objects of default fields went with the close.
  FGUIDField = nullptr;
  if (!IndexName().empty()) SetIndexName(String());
  FCloneTableInfo = nullptr;
}

void TcdsTable::DoAutoIncRefresh() {
  if (!FIncField || !FAutoIncRefresh) return;
  FAutoIncRefresh = false;
  CustomRefresh(false);
}

void TcdsTable::DoAfterApplyPost() {
  if (AfterApplyPost) AfterApplyPost(this);
  if (AfterApplyPost2) AfterApplyPost2(this);
}

OleVariant TcdsTable::DisableControlsEx() {
  DisableControls();
  return getkeyvalues();
}

void TcdsTable::EnableControlsEx(const OleVariant& Key) {
  ScopeGuard enable([this] { EnableControls(); });
  gotokeyvalues(Key);
}

// ---- posting and applying ----

String KeyViolationMessage(TDataSet* DataSet) {
  const auto* table = dynamic_cast<const TcdsTable*>(DataSet);
  return "Дублирование записей.\r\n" + Format("Таблица \"%s\"", table ? table->TableName() : String());
}

void TcdsTable::SetNoApply(bool Value) {
  FNoApply = Value;
  if (Value && ReadOnly()) SetReadOnly(false);
}

void TcdsTable::Post() {
  Implements::Post();
  WriteThrough();
  DoAfterApplyPost();
  DoAutoIncRefresh();
}

void TcdsTable::DoAfterDelete() {
  WriteThrough();
  Implements::DoAfterDelete();
}

void TcdsTable::WriteThrough() {
  if (FInBulk) {
    if (BulkApplyDue()) ApplyIfChanged(-1);
    return;
  }
  if (!FNoApply) ApplyIfChanged(-1);
}

bool TcdsTable::BulkApplyDue() const { return FDriverType == "BDE" && ChangeCount() % 200 == 0; }

void TcdsTable::ApplyIfChanged(int MaxErrors) {
  if (FNoApply || (!RemoteServer() && !HasAppServer()) || !Active()) return;
  // A pending edit is posted first (and applied by its own post), so that
  // the count below is that of the changes this apply sends.
  CheckBrowseMode();
  const int changes = ChangeCount();
  if (changes == 0) return;
  const int rejected = ApplyUpdates(MaxErrors);
  // Past MaxErrors the server kept none of the changes.
  if (MaxErrors < 0 || rejected <= MaxErrors) FAppliedRecords += changes - rejected;
}

void TcdsTable::BeginUpdate() {
  FInBulk = true;
  FAppliedRecords = 0;
}

int TcdsTable::EndUpdate() {
  CheckPostState();
  FInBulk = false;
  ApplyIfChanged(-1);
  return FAppliedRecords;
}

int TcdsTable::DeleteAllRecords(bool aRefresh) {
  BeginUpdate();
  {
    // A failing delete still ends the bulk, applying what was deleted.
    ScopeGuard endBulk([this] { EndUpdate(); });
    First();
    while (!Eof()) Delete();
    endBulk.Dismiss();
  }
  const int applied = EndUpdate();
  if (applied > 0 && aRefresh) CustomRefresh(false);
  return applied;
}

void TcdsTable::CheckEditState() {
  if (State() != dsEdit && State() != dsInsert) Edit();
}

void TcdsTable::CheckPostState() {
  if (State() == dsEdit || State() == dsInsert) Post();
}

void TcdsTable::CheckCancelState() {
  if (State() == dsEdit || State() == dsInsert) Cancel();
}

void TcdsTable::CheckPostStateModified() {
  if (State() == dsInsert && !Modified()) {
    Cancel();
    return;
  }
  CheckPostState();
}

void TcdsTable::PostErrorHandler(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
  Action = daAbort;
  if (auto* engine = dynamic_cast<EDBClient*>(&E)) {
    if (engine->ErrorCode() == kKeyViolationCode) throw EKeyViolation(DataSet, KeyViolationMessage(DataSet));
    return;
  }
  if (AnsiUpperCase(E.Message()).find("KEY VIOLATION") != String::npos)
    throw EKeyViolation(DataSet, KeyViolationMessage(DataSet));
}

void TcdsTable::ReconcileErrorHandler(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind, TReconcileAction&) {
  const auto* table = dynamic_cast<const TcdsTable*>(DataSet);
  throw EApplyError((table ? table->TableName() : DataSet->Name()) + " " + E.Message());
}

// ---- SQL ----

TQAVAlias& TcdsTable::ManagedAlias() const {
  auto* alias = dynamic_cast<TQAVAlias*>(RemoteServer());
  if (!alias || !alias->DBManager())
    throw Exception(Format("Таблица \"%s\" не подключена к менеджеру баз данных хоста", FTableName));
  return *alias;
}

ObjectPtr<TcdsTable> TcdsTable::runSQL(const WideString& SQL, bool live, bool _refresh, int APacketRecords) {
  TQAVAlias& alias = ManagedAlias();
  const ComPtr<IDBManager2>& manager = alias.DBManager();
  const WideString database = Utf8ToWide(alias.Databasename());
  if (live) {
    ComPtr<IQAVDataset> description;
    // The manager answers no table both for a query without a result and for
    // a failure, which leaves its reason as the thread's error information;
    // an older reason must not pass for this query's.
    SetErrorInfo(0, nullptr);
    ComPtr<IQAVTableinfo> info = manager->OpenSQL(database, SQL, 0, 0, FModifySQL, description);
    if (!info) {
      ComPtr<IErrorInfo> failure;
      if (GetErrorInfo(0, failure.put()) != S_OK) return nullptr;
      BStr reason;
      failure->GetDescription(reason.put());
      throw EDatabaseError(WideToUtf8(reason.Wide()));
    }
    ObjectPtr<TcdsTable> table = CreateWithInfo(info.get(), &alias, nullptr, description.get());
    table->SetPacketRecords(APacketRecords);
    table->SetCloneTableInfo(info.get());
    table->Open();
    return table;
  }
  const std::int32_t changed = manager->ExecSQL(database, SQL, nullptr, FModifySQL);
  if (changed < 0) throw EDatabaseError(TakeErrorMessage());
  if (changed > 0)
    manager->RefreshProvider(Utf8ToWide(FDatabasename), Utf8ToWide(ProviderName()));
  if (_refresh) Refresh();
  return nullptr;
}

int TcdsTable::DeleteX(const String& KeyFields, const TArrayOfConst& KeyValues, bool aRefresh) {
  // The string list's delimited text: blanks outside quotes separate names too.
  TStringList split;
  split.SetDelimiter(';');
  split.SetDelimitedText(KeyFields);
  std::vector<String> names;
  for (int i = 0; i < split.Count(); ++i) names.push_back(split.Strings(i));
  if (!IsPlainTableName(FTableName))
    throw Exception(Format("Имя таблицы \"%s\" недопустимо в тексте SQL", FTableName));
  for (const String& name : names)
    if (!IsPlainIdentifier(name))
      throw Exception(Format("Имя поля \"%s\" таблицы \"%s\" недопустимо в тексте SQL", name, FTableName));
  if (names.empty() || names.size() != KeyValues.size())
    throw Exception(Format("Удаление из таблицы \"%s\": %d ключевых полей и %d значений", FTableName,
                           int(names.size()), int(KeyValues.size())));
  TQAVAlias& alias = ManagedAlias();
  String sql = "delete from " + FTableName + " where \r\n";
  for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? "and " : "") + names[i] + "=:" + names[i] + "\r\n";
  TParams params;
  for (std::size_t i = 0; i < names.size(); ++i) AssignParamConst(params.AddParam(), names[i], KeyValues[i]);
  const ComPtr<IQAVParams> wrapped(TQAVParams::CreateWithParams(&params));
  const int count =
      alias.DBManager()->ExecSQL(Utf8ToWide(alias.Databasename()), Utf8ToWide(sql), wrapped.get(), FModifySQL);
  if (count < 0) throw EDatabaseError(TakeErrorMessage());
  if (count > 0 && aRefresh) FullRefresh();
  return count;
}

// ---- detail tables, master/detail and refresh ----

TcdsTable::Cascade TcdsTable::PathThrough() const {
  Cascade path = FCascade ? *FCascade : Cascade();
  path.push_back(this);
  return path;
}

int TcdsTable::getTableCount() const { return CountDetails(Cascade()); }

int TcdsTable::CountDetails(const Cascade& above) const {
  Cascade path = above;
  path.push_back(this);
  int count = 0;
  for (const TcdsTable* table : FTableList) {
    if (std::find(path.begin(), path.end(), table) != path.end()) throw Exception(CycleMessage(table));
    count += 1 + table->CountDetails(path);
  }
  return count;
}

void TcdsTable::OpenDetailTables() {
  if (!FOpenDetailTables) return;
  const Cascade path = PathThrough();
  for (TcdsTable* table : std::vector<TcdsTable*>(FTableList)) {
    if (std::find(path.begin(), path.end(), table) != path.end()) throw EOpenError(CycleMessage(table));
    ValueRestorer<const Cascade*> step(table->FCascade, &path);
    auto failed = [table](const String& message) {
      return EOpenError(Format("Внимание! Таблица \"%s\" (%s). \r\nПроизошла ошибка при открытии \"%s\".",
                               table->Fullname(), table->TableName(), message));
    };
    try {
      table->Open();
    } catch (const EOpenError&) {
      throw;
    } catch (const Exception& e) {
      throw failed(e.Message());
    } catch (const std::exception& e) {
      throw failed(e.what());
    }
  }
}

void TcdsTable::SetMasterSource(TDataSource* AMasterSource, const String& AMasterFields, bool refreshdata) {
  if (!MasterSource() || MasterFields().empty()) throw EEmptyMasterInfo("Отсутствует информация о мастер-таблице");
  if (AMasterSource) {
    SetMasterFields(String());
    TClientDataSet::SetMasterSource(AMasterSource);
    SetMasterFields(AMasterFields);
    SetPacketRecords(0);
  } else {
    TClientDataSet::SetMasterSource(nullptr);
    SetMasterFields(AMasterFields);
    SetPacketRecords(-1);
    // The null master value of the link would select none of all the records.
    Params().Clear();
  }
  if (refreshdata && Active()) CustomRefresh(false);
}

void TcdsTable::ForceCheckDetailRecords() {
  TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
  if (!master || !HasAppServer() || ProviderEOF() || PacketRecords() != 0) return;
  if (!master->Active() || master->IsEmpty() || master->State() == dsInsert) return;
  const std::vector<String> names = dbtext::SplitNames(MasterFields());
  if (names.empty()) return;
  std::vector<OleVariant> values;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TField* field = IndexFields(int(i));
    values.push_back(VarArrayOf({OleVariant(Utf8ToWide(field->FieldName())), master->FieldByName(names[i])->Value(),
                                 OleVariant(std::uint8_t(field->DataType()))}));
  }
  OleVariant params = VarArrayOf(std::move(values));
  int recs = 0;
  ReplaceLinkedRecords(DoGetRecords(-1, recs, 0, WideString(), params));
  if (Active()) First();
}

void TcdsTable::CustomRefresh(bool LocateAfter) {
  ValueRestorer<bool> locate(FLocateAfterRefresh, LocateAfter);
  Refresh();
}

void TcdsTable::RefreshDetail() {
  CancelRange();
  CustomRefresh(false);
}

void TcdsTable::FullRefresh() {
  TQAVAlias& alias = ManagedAlias();
  alias.DBManager()->RefreshProvider(Utf8ToWide(alias.Databasename()), Utf8ToWide(ProviderName()));
  if (!Active()) return;
  if (MasterSource() && !MasterFields().empty()) RefreshDetail();
  else Refresh();
}

// ---- IQAVDataset ----

BSTR TcdsTable::Get_FullName() { return SafeCallText(IQAVDataset::IID, [&] { return Utf8ToWide(FFullName); }); }

HRESULT TcdsTable::Set_FullName(BSTR Value) {
  return SafeCall(IQAVDataset::IID, {}, E_UNEXPECTED, [&] { FFullName = WideToUtf8(BStr::Wide(Value)); });
}

BSTR TcdsTable::Get_tablename() { return SafeCallText(IQAVDataset::IID, [&] { return Utf8ToWide(FTableName); }); }

HRESULT TcdsTable::Set_tablename(BSTR Value) {
  return SafeCall(IQAVDataset::IID, {}, E_UNEXPECTED, [&] { FTableName = WideToUtf8(BStr::Wide(Value)); });
}

std::int32_t TcdsTable::Get_FieldCount() { return FieldCount(); }

IQAVField* TcdsTable::Get_Field(std::int32_t Index) {
  return SafeCallInterface<IQAVField>(IQAVDataset::IID, [&] {
    TField* field = Fields()[Index];
    if (dynamic_cast<TQAVAutoincField*>(field)) return ComPtr<IQAVField>(NewObject<TQAVAutoIncrementField>(field));
    return ComPtr<IQAVField>(NewObject<TQAVField>(field));
  });
}

std::int32_t TcdsTable::Get_IndexCount() { return FIndexes->Count(); }

IQAVIndex* TcdsTable::Get_Index(std::int32_t Index) {
  return SafeCallInterface<IQAVIndex>(IQAVDataset::IID, [&] {
    const IndexStringInfo info = DescribeIndexString(FIndexes->Strings(Index), Index, FNoPrimary);
    return ComPtr<IQAVIndex>(NewObject<TQAVIndex>(info.name, info.fields, info.options));
  });
}

BSTR TcdsTable::Get_ProviderName() { return SafeCallText(IQAVDataset::IID, [&] { return Utf8ToWide(ProviderName()); }); }

HRESULT TcdsTable::Set_ProviderName(BSTR Value) {
  return SafeCall(IQAVDataset::IID, {}, E_UNEXPECTED, [&] { SetProviderName(WideToUtf8(BStr::Wide(Value))); });
}

std::int32_t TcdsTable::AUpdateType() { return std::int32_t(FupdateMethod); }

std::int32_t TcdsTable::get_UpdateType() { return std::int32_t(FupdateMethod); }

void TcdsTable::set_UpdateType(std::int32_t Value) { FupdateMethod = static_cast<TUpdateMethod>(Value); }

std::int32_t TcdsTable::ATableType() { return -1; }

// ---- IQAVPdoxUpdateTable ----

HRESULT TcdsTable::Pdox_UpdateTable(VARIANT_BOOL*) { return E_FAIL; }

HRESULT TcdsTable::Pdox_UpdateData(std::int32_t, BSTR, VARIANT_BOOL*) { return E_FAIL; }

HRESULT TcdsTable::Pdox_Reindex() { return E_FAIL; }

HRESULT TcdsTable::Pdox_Refresh() {
  return SafeCall(IQAVPdoxUpdateTable::IID, {}, E_UNEXPECTED, [&] {
    if (Active()) Refresh();
  });
}

HRESULT TcdsTable::Pdox_DoBeforeUpdate() {
  return SafeCall(IQAVPdoxUpdateTable::IID, {}, E_UNEXPECTED, [&] {
    if (BeforeDataUpdate) BeforeDataUpdate(this);
  });
}

HRESULT TcdsTable::Pdox_DoValCheck(BSTR* Msg) {
  if (Msg) *Msg = nullptr;
  return SafeCall(IQAVPdoxUpdateTable::IID, {}, E_UNEXPECTED, [&] {
    if (OnValCheck) OnValCheck(this);
  });
}

HRESULT TcdsTable::Pdox_DoCheckUse(BSTR* Msg) {
  if (Msg) *Msg = nullptr;
  return E_FAIL;
}

HRESULT TcdsTable::Pdox_DoPackTable(BSTR* Msg) {
  if (Msg) *Msg = nullptr;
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
        .Property("NoPrimary", &TcdsTable::SetNoPrimary)
        .Register();

}  // namespace
