// DBManagerRef, the C++ face's way to call the host's database manager
// (IDBManager2 of interfaces/qav_dbmanagerintf.h) without converting at
// every call: a counted reference whose operations are the manager's, taking
// the platform's texts and variants and giving counted references, bool and
// WideString. Each converts its arguments, calls the slot and takes what the
// slot gave back, and answers the slot's own result, failures included (nil,
// 0, -1, false, the empty text, a failure code); the reason stays as the
// thread's error information, for the caller to raise (TakeErrorMessage,
// CheckSafeCallResult) or to drop as its own contract says. An empty
// reference has no operations, as an empty ComPtr has none.
#pragma once

#include <cstdint>
#include <utility>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/bstr.h"
#include "platform/com/ole_variant.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/com/widestring.h"

class DBManagerRef {
 public:
  DBManagerRef() = default;
  DBManagerRef(ComPtr<IDBManager2> manager) : manager_(std::move(manager)) {}
  DBManagerRef(IDBManager2* manager) : manager_(manager) {}

  IDBManager2* get() const { return manager_.get(); }
  explicit operator bool() const { return manager_ != nullptr; }

  std::int32_t Get_DatabaseCount() const { return manager_->Get_DatabaseCount(); }
  WideString Get_DatabaseName(std::int32_t Index) const { return BStr::Take(manager_->Get_DatabaseName(Index)); }
  std::int32_t Get_TableCount(const WideString& DatabaseName) const {
    return manager_->Get_TableCount(BStr(DatabaseName).get());
  }
  ComPtr<IQAVTableinfo> Get_Table(const WideString& DatabaseName, std::int32_t Index) const {
    return Adopt(manager_->Get_Table(BStr(DatabaseName).get(), Index));
  }
  ComPtr<IDBDriver2> GetDriver(const WideString& DatabaseName) const {
    return Adopt(manager_->GetDriver(BStr(DatabaseName).get()));
  }
  ComPtr<IQAVTableinfo> OpenSQL(const WideString& DatabaseName, const WideString& SQL, std::int32_t SkipRecords,
                                std::int32_t MaxRecords, bool ModifySQL, ComPtr<IQAVDataset>& Dataset) const {
    return Adopt(manager_->OpenSQL(BStr(DatabaseName).get(), BStr(SQL).get(), SkipRecords, MaxRecords,
                                   ToVariantBool(ModifySQL), Dataset.put()));
  }
  std::int32_t ExecSQL(const WideString& DatabaseName, const WideString& SQL, IQAVParams* Params,
                       bool ModifySQL) const {
    return manager_->ExecSQL(BStr(DatabaseName).get(), BStr(SQL).get(), Params, ToVariantBool(ModifySQL));
  }
  ComPtr<IQAVTableinfo> GetTableInfo(const WideString& TableName) const {
    return Adopt(manager_->GetTableInfo(BStr(TableName).get()));
  }
  ComPtr<IQAVTableinfo> CreateTable(const WideString& DatabaseName, IQAVDataset* Dataset) const {
    return Adopt(manager_->CreateTable(BStr(DatabaseName).get(), Dataset));
  }
  ComPtr<IQAVTableinfo> CreateExchangeTable(const WideString& DatabaseName, IQAVDataset* Dataset, bool Update) const {
    return Adopt(manager_->CreateExchangeTable(BStr(DatabaseName).get(), Dataset, ToVariantBool(Update)));
  }
  HRESULT DropTable(const WideString& DatabaseName, const WideString& TableName) const {
    return manager_->DropTable(BStr(DatabaseName).get(), BStr(TableName).get());
  }
  HRESULT StartTransaction(const WideString& DatabaseName) const {
    return manager_->StartTransaction(BStr(DatabaseName).get());
  }
  HRESULT Commit(const WideString& DatabaseName) const { return manager_->Commit(BStr(DatabaseName).get()); }
  HRESULT Rollback(const WideString& DatabaseName) const { return manager_->Rollback(BStr(DatabaseName).get()); }
  bool InTransaction(const WideString& DatabaseName) const {
    return FromVariantBool(manager_->InTransaction(BStr(DatabaseName).get()));
  }
  HRESULT CloseDatabase(const WideString& DatabaseName) const {
    return manager_->CloseDatabase(BStr(DatabaseName).get());
  }
  // `KeyValues` crosses as a VARIANT of its own, cleared after the call.
  HRESULT OpenTableView(const WideString& TableName, const WideString& KeyFields, const OleVariant& KeyValues,
                        ComPtr<IQAVTableinfo>& TableInfo) const {
    const OwnedVariant keyValues(KeyValues);
    return manager_->OpenTableView(BStr(TableName).get(), BStr(KeyFields).get(), &keyValues.get(), TableInfo.put());
  }
  HRESULT RefreshProvider(const WideString& DatabaseName, const WideString& ProviderName) const {
    return manager_->RefreshProvider(BStr(DatabaseName).get(), BStr(ProviderName).get());
  }

 private:
  ComPtr<IDBManager2> manager_;
};
