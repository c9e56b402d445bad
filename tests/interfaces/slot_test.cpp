// The vtable slot of every interface operation, in the order the host and the module declare them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/categories.h"
#include "platform/com/registry.h"
#include "platform/db/appserver_intf.h"
#include "tests/interfaces/vtable_slot.h"

namespace {

using vtable::OperationCount;
using vtable::OperationNumber;
using vtable::Slot;

// A struct whose slots are known independently of the decoder.
struct Known {
  virtual void First() = 0;
  virtual int Second(int) = 0;
  virtual WideString Third(const WideString&) = 0;

 protected:
  ~Known() = default;
};
struct KnownMore : Known {
  virtual void Fourth() = 0;

 protected:
  ~KnownMore() = default;
};

TEST(VtableSlot, DecodesSlotsInDeclarationOrder) {
  EXPECT_EQ(Slot(&Known::First), 0);
  EXPECT_EQ(Slot(&Known::Second), 1);
  EXPECT_EQ(Slot(&Known::Third), 2);
  EXPECT_EQ(Slot(&KnownMore::Fourth), 3);
  EXPECT_EQ(Slot(&IUnknown::QueryInterface), 0);
  EXPECT_EQ(Slot(&IUnknown::Release), 2);
  EXPECT_EQ((OperationCount<Known, KnownMore>()), 1);
}

TEST(VtableSlot, RefusesNonVirtualFunctions) {
  struct Plain {
    void F() {}
  };
  EXPECT_THROW(Slot(&Plain::F), std::logic_error);
}

struct Case {
  std::string operation;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.operation;
}

template <class M>
Case Op(std::string name, M member, std::ptrdiff_t expected) {
  return {std::move(name), OperationNumber<IUnknown>(member), expected};
}

template <class I>
Case Count(std::string name, std::ptrdiff_t expected) {
  return {std::move(name) + " operation count", OperationCount<IUnknown, I>(), expected};
}

TEST(HostInterfaceSlots, CalledOperationsSitWhereTheHostPutsThem) {
  ExpectAll({
      Op("IQAVServer2::CreateServerObject", &IQAVServer2::CreateServerObject, 2),
      Op("IQAVTableList::RegisterTable", &IQAVTableList::RegisterTable, 1),
      Op("IQAVAliasList::RegisterAlias", &IQAVAliasList::RegisterAlias, 1),
      Op("IQAVDBConfig::DeleteValue", &IQAVDBConfig::DeleteValue, 5),
      Op("IQAVDBConfig::WriteValue", &IQAVDBConfig::WriteValue, 8),
      Op("IQAVDialogs::CreateDialog", &IQAVDialogs::CreateDialog, 1),
      Op("IQAVDialog::ShowMessage", &IQAVDialog::ShowMessage, 1),
      Op("IQAVDialog::Set_HelpContext", &IQAVDialog::Set_HelpContext, 12),
      Op("IQAVDialog::Get_Answer", &IQAVDialog::Get_Answer, 14),
      Op("IDBManager2::OpenSQL", &IDBManager2::OpenSQL, 6),
      Op("IDBManager2::ExecSQL", &IDBManager2::ExecSQL, 7),
      Op("IDBManager2::GetTableInfo", &IDBManager2::GetTableInfo, 8),
      Op("IDBManager2::CreateExchangeTable", &IDBManager2::CreateExchangeTable, 10),
      Op("IDBManager2::OpenTableView", &IDBManager2::OpenTableView, 17),
      Op("IDBManager2::RefreshProvider", &IDBManager2::RefreshProvider, 18),
      Op("IDBDriver2::DriverTypeName", &IDBDriver2::DriverTypeName, 1),
      Op("IQAVTableinfo::Get_ServerGUID", &IQAVTableinfo::Get_ServerGUID, 2),
      Op("IQAVTableinfo::Get_ProviderName", &IQAVTableinfo::Get_ProviderName, 3),
      Op("IQAVTableinfo::Get_TableName", &IQAVTableinfo::Get_TableName, 6),
  });
}

TEST(HostInterfaceSlots, TheDatabaseManagersOperationsKeepTheirOrder) {
  ExpectAll({
      Op("IDBManager2::Get_DatabaseCount", &IDBManager2::Get_DatabaseCount, 1),
      Op("IDBManager2::Get_DatabaseName", &IDBManager2::Get_DatabaseName, 2),
      Op("IDBManager2::Get_TableCount", &IDBManager2::Get_TableCount, 3),
      Op("IDBManager2::Get_Table", &IDBManager2::Get_Table, 4),
      Op("IDBManager2::GetDriver", &IDBManager2::GetDriver, 5),
      Op("IDBManager2::CreateTable", &IDBManager2::CreateTable, 9),
      Op("IDBManager2::DropTable", &IDBManager2::DropTable, 11),
      Op("IDBManager2::StartTransaction", &IDBManager2::StartTransaction, 12),
      Op("IDBManager2::Commit", &IDBManager2::Commit, 13),
      Op("IDBManager2::Rollback", &IDBManager2::Rollback, 14),
      Op("IDBManager2::InTransaction", &IDBManager2::InTransaction, 15),
      Op("IDBManager2::CloseDatabase", &IDBManager2::CloseDatabase, 16),
  });
}

TEST(HostInterfaceSlots, HostInterfacesEndAtTheirLastCountedOperation) {
  ExpectAll({
      Count<IQAVServer2>("IQAVServer2", 2),
      Count<IQAVTableList>("IQAVTableList", 1),
      Count<IQAVAliasList>("IQAVAliasList", 1),
      Count<IQAVDBConfig>("IQAVDBConfig", 8),
      Count<IQAVDialogs>("IQAVDialogs", 1),
      Count<IQAVDialog>("IQAVDialog", 14),
      Count<IDBManager2>("IDBManager2", 18),
      Count<IDBDriver2>("IDBDriver2", 1),
      Count<IQAVTableinfo>("IQAVTableinfo", 6),
  });
}

TEST(ModuleInterfaceSlots, EveryOperationSitsInItsDeclaredPlace) {
  ExpectAll({
      Op("IQAVAlias::Get_Name", &IQAVAlias::Get_Name, 1),
      Op("IQAVAlias::Set_Name", &IQAVAlias::Set_Name, 2),
      Op("IQAVAlias::Get_Desc", &IQAVAlias::Get_Desc, 3),
      Op("IQAVAlias::Set_Desc", &IQAVAlias::Set_Desc, 4),
      Op("IQAVAlias::Get_ServerGUID", &IQAVAlias::Get_ServerGUID, 5),
      Op("IQAVAlias::Set_ServerGUID", &IQAVAlias::Set_ServerGUID, 6),
      Op("IQAVAlias::get_DriverType", &IQAVAlias::get_DriverType, 7),

      Op("IQAVParams::get_param_count", &IQAVParams::get_param_count, 1),
      Op("IQAVParams::get_param", &IQAVParams::get_param, 2),

      Op("IQAVParam::get_DataType", &IQAVParam::get_DataType, 1),
      Op("IQAVParam::set_DataType", &IQAVParam::set_DataType, 2),
      Op("IQAVParam::get_Precision", &IQAVParam::get_Precision, 3),
      Op("IQAVParam::set_Precision", &IQAVParam::set_Precision, 4),
      Op("IQAVParam::get_NumericScale", &IQAVParam::get_NumericScale, 5),
      Op("IQAVParam::set_NumericScale", &IQAVParam::set_NumericScale, 6),
      Op("IQAVParam::get_Name", &IQAVParam::get_Name, 7),
      Op("IQAVParam::set_Name", &IQAVParam::set_Name, 8),
      Op("IQAVParam::get_ParamType", &IQAVParam::get_ParamType, 9),
      Op("IQAVParam::set_ParamType", &IQAVParam::set_ParamType, 10),
      Op("IQAVParam::get_Size", &IQAVParam::get_Size, 11),
      Op("IQAVParam::set_Size", &IQAVParam::set_Size, 12),
      Op("IQAVParam::get_Value", &IQAVParam::get_Value, 13),
      Op("IQAVParam::set_Value", &IQAVParam::set_Value, 14),

      Op("IQAVBlobParam::SaveToStream", &IQAVBlobParam::SaveToStream, 1),
      Op("IQAVBlobParam::LoadFromStream", &IQAVBlobParam::LoadFromStream, 2),

      Op("IQAVField::Get_FieldName", &IQAVField::Get_FieldName, 1),
      Op("IQAVField::Get_DataType", &IQAVField::Get_DataType, 2),
      Op("IQAVField::Get_Size", &IQAVField::Get_Size, 3),
      Op("IQAVField::Get_Required", &IQAVField::Get_Required, 4),
      Op("IQAVField::Get_FieldKind", &IQAVField::Get_FieldKind, 5),
      Op("IQAVField::Get_DisplayLabel", &IQAVField::Get_DisplayLabel, 6),

      Op("IQAVIndex::Get_IndexName", &IQAVIndex::Get_IndexName, 1),
      Op("IQAVIndex::Get_IndexFields", &IQAVIndex::Get_IndexFields, 2),
      Op("IQAVIndex::Get_Options", &IQAVIndex::Get_Options, 3),

      Op("IQAVDataset::Get_FullName", &IQAVDataset::Get_FullName, 1),
      Op("IQAVDataset::Set_FullName", &IQAVDataset::Set_FullName, 2),
      Op("IQAVDataset::Get_tablename", &IQAVDataset::Get_tablename, 3),
      Op("IQAVDataset::Set_tablename", &IQAVDataset::Set_tablename, 4),
      Op("IQAVDataset::Get_FieldCount", &IQAVDataset::Get_FieldCount, 5),
      Op("IQAVDataset::Get_Field", &IQAVDataset::Get_Field, 6),
      Op("IQAVDataset::Get_IndexCount", &IQAVDataset::Get_IndexCount, 7),
      Op("IQAVDataset::Get_Index", &IQAVDataset::Get_Index, 8),
      Op("IQAVDataset::Get_ProviderName", &IQAVDataset::Get_ProviderName, 9),
      Op("IQAVDataset::Set_ProviderName", &IQAVDataset::Set_ProviderName, 10),
      Op("IQAVDataset::AUpdateType", &IQAVDataset::AUpdateType, 11),

      Op("IQAVUpdateType::get_UpdateType", &IQAVUpdateType::get_UpdateType, 1),
      Op("IQAVUpdateType::set_UpdateType", &IQAVUpdateType::set_UpdateType, 2),

      Op("IQAVTableType::ATableType", &IQAVTableType::ATableType, 1),

      Op("IQAVPdoxUpdateTable::Pdox_UpdateTable", &IQAVPdoxUpdateTable::Pdox_UpdateTable, 1),
      Op("IQAVPdoxUpdateTable::Pdox_UpdateData", &IQAVPdoxUpdateTable::Pdox_UpdateData, 2),
      Op("IQAVPdoxUpdateTable::Pdox_Reindex", &IQAVPdoxUpdateTable::Pdox_Reindex, 3),
      Op("IQAVPdoxUpdateTable::Pdox_Refresh", &IQAVPdoxUpdateTable::Pdox_Refresh, 4),
      Op("IQAVPdoxUpdateTable::Pdox_DoBeforeUpdate", &IQAVPdoxUpdateTable::Pdox_DoBeforeUpdate, 5),
      Op("IQAVPdoxUpdateTable::Pdox_DoValCheck", &IQAVPdoxUpdateTable::Pdox_DoValCheck, 6),
      Op("IQAVPdoxUpdateTable::Pdox_DoCheckUse", &IQAVPdoxUpdateTable::Pdox_DoCheckUse, 7),
      Op("IQAVPdoxUpdateTable::Pdox_DoPackTable", &IQAVPdoxUpdateTable::Pdox_DoPackTable, 8),
  });
}

TEST(ModuleInterfaceSlots, InterfacesDeclareExactlyTheirOperations) {
  ExpectAll({
      Count<IQAVAlias>("IQAVAlias", 7),
      Count<IQAVParams>("IQAVParams", 2),
      Count<IQAVParam>("IQAVParam", 14),
      Count<IQAVBlobParam>("IQAVBlobParam", 2),
      Count<IQAVField>("IQAVField", 6),
      Count<IQAVAutoincField>("IQAVAutoincField", 0),
      Count<IQAVIndex>("IQAVIndex", 3),
      Count<IQAVDataset>("IQAVDataset", 11),
      Count<IQAVUpdateType>("IQAVUpdateType", 2),
      Count<IQAVTableType>("IQAVTableType", 1),
      Count<IQAVPdoxUpdateTable>("IQAVPdoxUpdateTable", 8),
  });
}

// The component category manager's interfaces in the order COM gives them,
// and the platform's remote activator.
TEST(PlatformInterfaceSlots, CategoryInterfacesKeepComsOrder) {
  ExpectAll({
      Op("IEnumGUID::Next", &IEnumGUID::Next, 1),
      Op("IEnumGUID::Skip", &IEnumGUID::Skip, 2),
      Op("IEnumGUID::Reset", &IEnumGUID::Reset, 3),
      Op("IEnumGUID::Clone", &IEnumGUID::Clone, 4),
      Count<IEnumGUID>("IEnumGUID", 4),
      Op("IEnumCATEGORYINFO::Next", &IEnumCATEGORYINFO::Next, 1),
      Op("IEnumCATEGORYINFO::Skip", &IEnumCATEGORYINFO::Skip, 2),
      Op("IEnumCATEGORYINFO::Reset", &IEnumCATEGORYINFO::Reset, 3),
      Op("IEnumCATEGORYINFO::Clone", &IEnumCATEGORYINFO::Clone, 4),
      Count<IEnumCATEGORYINFO>("IEnumCATEGORYINFO", 4),
      Op("ICatRegister::RegisterCategories", &ICatRegister::RegisterCategories, 1),
      Op("ICatRegister::UnRegisterCategories", &ICatRegister::UnRegisterCategories, 2),
      Op("ICatRegister::RegisterClassImplCategories", &ICatRegister::RegisterClassImplCategories, 3),
      Op("ICatRegister::UnRegisterClassImplCategories", &ICatRegister::UnRegisterClassImplCategories, 4),
      Op("ICatRegister::RegisterClassReqCategories", &ICatRegister::RegisterClassReqCategories, 5),
      Op("ICatRegister::UnRegisterClassReqCategories", &ICatRegister::UnRegisterClassReqCategories, 6),
      Count<ICatRegister>("ICatRegister", 6),
      Op("ICatInformation::EnumCategories", &ICatInformation::EnumCategories, 1),
      Op("ICatInformation::GetCategoryDesc", &ICatInformation::GetCategoryDesc, 2),
      Op("ICatInformation::EnumClassesOfCategories", &ICatInformation::EnumClassesOfCategories, 3),
      Op("ICatInformation::IsClassOfCategories", &ICatInformation::IsClassOfCategories, 4),
      Op("ICatInformation::EnumImplCategoriesOfClass", &ICatInformation::EnumImplCategoriesOfClass, 5),
      Op("ICatInformation::EnumReqCategoriesOfClass", &ICatInformation::EnumReqCategoriesOfClass, 6),
      Count<ICatInformation>("ICatInformation", 6),
      Op("IRemoteActivator::CreateInstance", &IRemoteActivator::CreateInstance, 1),
      Count<IRemoteActivator>("IRemoteActivator", 1),
  });
}

template <class M>
Case AppServerOp(std::string name, M member, std::ptrdiff_t expected) {
  return {std::move(name), OperationNumber<IDispatch>(member), expected};
}

TEST(AppServerSlots, ProviderOperationsFollowThoseOfIDispatch) {
  ExpectAll({
      Op("IDispatch::GetTypeInfoCount", &IDispatch::GetTypeInfoCount, 1),
      Op("IDispatch::GetTypeInfo", &IDispatch::GetTypeInfo, 2),
      Op("IDispatch::GetIDsOfNames", &IDispatch::GetIDsOfNames, 3),
      Op("IDispatch::Invoke", &IDispatch::Invoke, 4),
      {"IDispatch operation count", OperationCount<IUnknown, IDispatch>(), 4},
      AppServerOp("AS_ApplyUpdates", &IAppServer::AS_ApplyUpdates, 1),
      AppServerOp("AS_GetRecords", &IAppServer::AS_GetRecords, 2),
      AppServerOp("AS_DataRequest", &IAppServer::AS_DataRequest, 3),
      AppServerOp("AS_GetProviderNames", &IAppServer::AS_GetProviderNames, 4),
      AppServerOp("AS_GetParams", &IAppServer::AS_GetParams, 5),
      AppServerOp("AS_RowRequest", &IAppServer::AS_RowRequest, 6),
      AppServerOp("AS_Execute", &IAppServer::AS_Execute, 7),
      {"IAppServer operation count", OperationCount<IDispatch, IAppServer>(), 7},
  });
}

}  // namespace
