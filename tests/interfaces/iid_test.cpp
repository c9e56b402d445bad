// The identifiers of the host-declared interfaces.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/db/appserver_intf.h"

namespace {

// An interface is a vtable pointer and nothing else, is never deleted through
// itself, and cannot be instantiated.
template <class... Is>
constexpr bool PlainInterfaces() {
  return ((sizeof(Is) == sizeof(void*) && std::is_abstract_v<Is> &&
           !std::has_virtual_destructor_v<Is> && std::is_base_of_v<IUnknown, Is>) && ...);
}
static_assert(PlainInterfaces<IQAVServer2, IQAVTableList, IQAVAliasList, IQAVDBConfig, IQAVDialogs,
                              IQAVDialog, IDBManager2, IDBDriver2, IQAVTableinfo, IQAVAlias,
                              IQAVParams, IQAVParam, IQAVBlobParam, IQAVField, IQAVAutoincField,
                              IQAVIndex, IQAVDataset, IQAVUpdateType, IQAVTableType,
                              IQAVPdoxUpdateTable, IAppServer>());
static_assert(std::is_base_of_v<IDispatch, IAppServer>);
static_assert(IAppServerDisp::IID == IAppServer::IID, "the late-bound form shares the identifier");

struct Identified {
  std::string name;
  GUID iid;
  std::string text;
};

const std::vector<Identified>& Published() {
  static const std::vector<Identified> table = {
      {"IQAVServer2", IQAVServer2::IID, "{364AB0D1-A24C-40B5-A735-3D8D0FD05503}"},
      {"IQAVTableList", IQAVTableList::IID, "{09B8EAA1-9027-4CEA-9B6D-9A8909D10EBF}"},
      {"IQAVAliasList", IQAVAliasList::IID, "{AA8D8F6B-4CAF-404D-A7F2-E892D0F802E1}"},
      {"IQAVDBConfig", IQAVDBConfig::IID, "{5107686D-1372-45D4-BCC5-63D7B70FFE7F}"},
      {"IQAVDialogs", IQAVDialogs::IID, "{2267CCA5-57C2-40B0-AC4E-44487F292156}"},
      {"IDBManager2", IDBManager2::IID, "{4B83D772-AA33-476A-89A3-956F602FEF98}"},
      {"IDBDriver2", IDBDriver2::IID, "{0FBB945A-984F-4078-B04B-F9ADC3860A2F}"},
      {"IQAVTableinfo", IQAVTableinfo::IID, "{47616D1E-F451-4C2B-8FF7-463EB0712D84}"},
      {"IQAVAlias", IQAVAlias::IID, "{C07AE3A4-7BDF-4B41-9CFB-C204C78DD60F}"},
      {"IQAVParams", IQAVParams::IID, "{159C4E14-2FC2-429B-94D7-2C30E61D821C}"},
      {"IQAVParam", IQAVParam::IID, "{9DA5B6CE-95ED-484B-983E-CE7B878726D8}"},
      {"IQAVBlobParam", IQAVBlobParam::IID, "{0F5DB2D3-D669-4FDF-A9E2-FADB0660E041}"},
      {"IQAVField", IQAVField::IID, "{97FD07FA-0B4D-417F-8894-EE8B9D255C63}"},
      {"IQAVAutoincField", IQAVAutoincField::IID, "{7F98CF7B-8E0E-4A1F-9325-F9949B0B89AA}"},
      {"IQAVIndex", IQAVIndex::IID, "{FBB09B67-C64C-45E4-A8B9-21CA807271BD}"},
      {"IQAVDataset", IQAVDataset::IID, "{72AC2526-CEF2-404B-AA07-71080C3ABAA6}"},
      {"IQAVUpdateType", IQAVUpdateType::IID, "{EE624287-1AE4-48D7-ABF9-0AC753B5B680}"},
      {"IQAVTableType", IQAVTableType::IID, "{57A2B59E-7106-4E74-B3EF-CF53D31EC0BD}"},
      {"IQAVPdoxUpdateTable", IQAVPdoxUpdateTable::IID, "{603BD9A5-AFD6-49EC-BD47-91F5D18459AA}"},
      {"IAppServer", IAppServer::IID, "{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}"},
  };
  return table;
}

TEST(InterfaceIdentifiers, EachIsTheGUIDTheHostPublishes) {
  for (const Identified& i : Published()) {
    EXPECT_EQ(i.iid, StringToGUID(i.text)) << i.name;
    EXPECT_EQ(GUIDToString(i.iid), i.text) << i.name;
  }
}

TEST(InterfaceIdentifiers, NoTwoInterfacesShareAnIdentifier) {
  std::vector<Identified> all = Published();
  all.push_back({"IQAVDialog", IQAVDialog::IID, ""});
  all.push_back({"IUnknown", IUnknown::IID, ""});
  all.push_back({"IDispatch", IDispatch::IID, ""});
  for (std::size_t a = 0; a < all.size(); ++a) {
    EXPECT_FALSE(all[a].iid.IsNull()) << all[a].name;
    for (std::size_t b = a + 1; b < all.size(); ++b)
      EXPECT_FALSE(all[a].iid == all[b].iid) << all[a].name << " and " << all[b].name;
  }
}

}  // namespace
