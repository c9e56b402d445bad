// Clones of a table, rebinding to another table's provider, and exchange
// tables: the TcdsTable operations that bind tables to host tables the
// host's database manager makes or describes for them.
#include "data/dbTools.h"
#include "data/qav_dbparams.h"
#include "interfaces/qav_dbmanager.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

namespace {

// A view of `source`'s host table for the key fields and values, after
// `source`'s pending edit or insert is posted; nil when the table has no
// database manager or the host makes no view.
ComPtr<IQAVTableinfo> OpenView(TcdsTable& source, const String& keyFields, const OleVariant& keyValues) {
  if (source.Active()) source.CheckPostState();
  const DBManagerRef manager = source.DbManager();
  if (!manager) return nullptr;
  ComPtr<IQAVTableinfo> view;
  if (manager.OpenTableView(Utf8ToWide(source.TableName()), Utf8ToWide(keyFields), keyValues, view) != S_OK)
    return nullptr;
  return view;
}

// The closed clone of `source` on a view of the key values (see CloneV), or nil.
ObjectPtr<TcdsTable> NewClone(TcdsTable& source, const String& keyFields, const OleVariant& keyValues,
                              int packetRecords) {
  const ComPtr<IQAVTableinfo> view = OpenView(source, keyFields, keyValues);
  if (!view) return nullptr;
  ObjectPtr<TcdsTable> clone = MakeObject<TcdsTable>(nullptr);
  clone->SetCloneTableInfo(view.get());
  clone->SetRemoteServer(source.RemoteServer());
  clone->SetReadOnly(source.ReadOnly());
  clone->SetProviderName(WideToUtf8(BStr::Take(view->Get_ProviderName())));
  clone->SetTableName(source.TableName());
  clone->SetFullname(source.Fullname());
  clone->SetIndexFieldNames(keyFields);
  SetParamsFromArray(Utf8ToWide(keyFields), keyValues, &clone->Params());
  clone->SetIndexes(source.Indexes());
  clone->SetFraseList(source.FraseList());
  clone->SetPacketRecords(packetRecords);
  return clone;
}

}  // namespace

ObjectPtr<TcdsTable> TcdsTable::CloneV(const String& KeyFields, OpenArray<OleVariant> KeyValues, bool CopyFieldProps,
                                       bool CopyEvents, int APacketRecords) {
  ObjectPtr<TcdsTable> clone = NewClone(*this, KeyFields, VarArrayOfVariants(KeyValues), APacketRecords);
  if (!clone) return nullptr;
  clone->Open();
  if (CopyFieldProps && Active()) CopyFieldAttributes(this, clone.get(), CopyEvents);
  return clone;
}

ObjectPtr<TcdsTable> TcdsTable::CloneX(const String& KeyFields, const TArrayOfConst& KeyValues, bool CopyFieldProps,
                                       bool CopyEvents, int APacketRecords, bool SetCloneSource, bool OpenTable) {
  ObjectPtr<TcdsTable> clone = NewClone(*this, KeyFields, VarArrayOfConst(KeyValues), APacketRecords);
  if (!clone) return nullptr;
  if (SetCloneSource) clone->SetCloneSource(this);
  if (OpenTable) clone->Open();
  if (CopyFieldProps) CopyFieldAttributes(this, clone.get(), CopyEvents);
  else CopyProviderFlags(this, clone.get());
  return clone;
}

void TcdsTable::CloneX(TcdsTable* Dest, bool OpenTable) {
  const ComPtr<IQAVTableinfo> view = OpenView(*this, IndexName(), VarArrayOf({}));
  if (!view) return;
  Dest->SetProviderName(WideToUtf8(BStr::Take(view->Get_ProviderName())));
  Dest->SetCloneTableInfo(view.get());
  Dest->SetRemoteServer(RemoteServer());
  Dest->SetTableName(TableName());
  Dest->SetFullname(Fullname());
  if (OpenTable) Dest->Open();
}

void TcdsTable::InitFromTable(TcdsTable* SourceTable, bool Reset) {
  SetProviderName(SourceTable->ProviderName());
  SetRemoteServer(SourceTable->RemoteServer());
  SetFullname(SourceTable->Fullname());
  SetTableName(SourceTable->TableName());
  if (Reset) {
    SetFiltered(false);
    SetIndexName(String());
    SetIndexFieldNames(String());
  } else {
    if (!SourceTable->IndexName().empty()) SetIndexName(SourceTable->IndexName());
    else if (!SourceTable->IndexFieldNames().empty()) SetIndexFieldNames(SourceTable->IndexFieldNames());
    SetFilter(SourceTable->Filter());
    OnFilterRecord = SourceTable->OnFilterRecord;
    SetFiltered(SourceTable->Filtered());
  }
  Open();
  First();
}

ObjectPtr<TcdsTable> TcdsTable::create_exchange_dataset(TQAVAlias* alias, bool update) {
  const DBManagerRef manager = DbManager();
  if (!manager) return nullptr;
  if (!alias) throw Exception("Не задана база данных!");
  const ComPtr<IQAVTableinfo> info =
      manager.CreateExchangeTable(Utf8ToWide(alias->Databasename()), static_cast<IQAVDataset*>(this), update);
  if (!info) return nullptr;
  ObjectPtr<TcdsTable> table = CreateWithInfo(info.get(), alias, nullptr, nullptr);
  table->FieldDefs().Assign(FieldDefs());
  return table;
}
