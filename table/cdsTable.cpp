// TcdsTable's construction and binding to a host table, its life-cycle
// hooks, its self-description for the host (IQAVDataset,
// IQAVPdoxUpdateTable) and its class for forms. Its other sections stand
// beside it: index strings and key search (cdsTable_keys.cpp), writing
// through (cdsTable_write.cpp), SQL (cdsTable_sql.cpp), master/detail and
// refresh (cdsTable_detail.cpp), field-value lists (cdsTable_values.cpp),
// copies (cdsTable_copy.cpp) and clones (cdsTable_clone.cpp).
#include "table/cdsTable.h"

#include <utility>

#include "platform/com/error_info.h"
#include "platform/db/db_text.h"
#include "platform/forms/class_registry.h"
#include "platform/rtl/application.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/guid_generation.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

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

// ---- life-cycle hooks ----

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
