// The C and C++ faces of the contract's interfaces, made from one
// description, put every operation in the same slot, and the contract page
// names the header that declares each.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/rtl/text_types.h"
#include "tests/interfaces/c_headers.h"
#include "tests/interfaces/vtable_slot.h"

namespace {

struct Slot {
  std::string interfaceName;
  std::string operation;
  std::ptrdiff_t slot;
  friend bool operator==(const Slot&, const Slot&) = default;
};

#define CXX_SLOT(I, ret, name, args) Slot{#I, #name, vtable::Slot(&I::name)},
#define CXX_SLOT0(I, ret, name) CXX_SLOT(I, ret, name, ())
#define CXX_SLOTS_OF(I) I##_ALL(CXX_SLOT, CXX_SLOT0, I)

TEST(CFace, EveryOperationHasTheSameSlotInBothFaces) {
  const std::vector<Slot> cxx = {QAV_CONTRACT_INTERFACES(CXX_SLOTS_OF)};
  std::vector<Slot> c;
  for (const CSlot* s = kCSlots; s->interfaceName; ++s)
    c.push_back({s->interfaceName, s->operation, static_cast<std::ptrdiff_t>(s->slot)});
  ASSERT_EQ(c.size(), cxx.size());
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i], cxx[i]) << cxx[i].interfaceName << "::" << cxx[i].operation;
  // Each interface's own operations follow IUnknown's three, in order.
  for (const Slot& s : cxx) {
    if (s.operation == "QueryInterface") {
      EXPECT_EQ(s.slot, 0) << s.interfaceName;
    }
  }
}

TEST(CFace, IdentifiersAreTheDeclaredOnes) {
  struct Case {
    const char* name;
    GUID iid;
    const char* text;
  };
  const Case cases[] = {
      {"IUnknown", IUnknown::IID, "{00000000-0000-0000-C000-000000000046}"},
      {"IClassFactory", IClassFactory::IID, "{00000001-0000-0000-C000-000000000046}"},
      {"IErrorInfo", IErrorInfo::IID, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
      {"ICreateErrorInfo", ICreateErrorInfo::IID, "{22F03340-547D-101B-8E65-08002B2BD119}"},
      {"ISupportErrorInfo", ISupportErrorInfo::IID, "{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
      {"IQAVModule", IQAVModule::IID, "{4D8C33B3-1142-45F6-A9EA-B250FC903989}"},
      {"IQAVAction", IQAVAction::IID, "{246E7A18-429A-4028-8280-D263DF50878E}"},
      {"IQAVAutoloader", IQAVAutoloader::IID, "{767A2BB9-42BD-48EE-A857-A6DCE7F59BE4}"},
      {"IQAVVorn", IQAVVorn::IID, "{11D43FAB-048A-474A-A1C7-F450A7112AB1}"},
      {"IModuleInfo", IModuleInfo::IID, "{154A0D10-8597-4C2F-8F36-F9EFD6A03F71}"},
      {"IShortVersion", IShortVersion::IID, "{E4C7EAA1-C87C-4124-9DAC-FCACFABE66ED}"},
      {"IModuleState", IModuleState::IID, "{5FA1223B-6972-4D3B-8589-6331FDE7D572}"},
      {"IUpdatable", IUpdatable::IID, "{87A474DA-D9FD-476C-86BD-B2491DBAFFF1}"},
      {"IDownloadable", IDownloadable::IID, "{24D257D2-3A19-4C00-A618-5CF0112B39D7}"},
      {"IUpdateRequest", IUpdateRequest::IID, "{A3017582-01F4-4F29-8657-84218916030A}"},
      {"IInstallRequest", IInstallRequest::IID, "{EE23DBC4-3879-4C05-95F8-08EA9C85D3C1}"},
      {"IEnumInfo", IEnumInfo::IID, "{8026F6EC-779F-4CC5-B218-FE8BE257F257}"},
      {"IModuleList", IModuleList::IID, "{C5478AF3-B0ED-404B-BDD0-FF0D670269C1}"},
      {"IQAVServer", IQAVServer::IID, "{90F3F42C-0F88-478D-A234-101D4F85F9CA}"},
      {"IQAVHostServices", IQAVHostServices::IID, "{771650D0-D420-4F27-B3A3-4775976473BC}"},
      {"IQAVHostSession", IQAVHostSession::IID, "{BAA34728-AE65-45C9-BA43-BCDA21F81438}"},
      {"IQAVModule2", IQAVModule2::IID, "{BB590C98-DF26-46EB-BC8B-2CAB7E733820}"},
      {"IQAVConfig", IQAVConfig::IID, "{AA93DA50-5AC7-424E-9C16-24D8B5F35468}"},
      {"IHostWindow", IHostWindow::IID, "{F3AA9D72-3DDE-45CE-A5B7-7822A5C2032F}"},
      {"IHostMainForm", IHostMainForm::IID, "{9E0F1B94-BD5F-44AC-8E81-C4A2B5A628C8}"},
      {"IErrorReport", IErrorReport::IID, "{175A4DB2-E14E-42A5-9233-87D2EDBD47A4}"},
      {"IActionResult", IActionResult::IID, "{29D7CFFE-EBD9-4783-AD36-4B7F93849053}"},
      {"IModuleRegistry", IModuleRegistry::IID, "{68A7125A-8B1E-4253-8865-1E1A3675BECF}"},
      {"IModuleEntry", IModuleEntry::IID, "{3A2754AB-16CB-45D9-83B4-20EAD7DD7445}"},
      {"IModuleEntryLookup", IModuleEntryLookup::IID, "{B3D13298-8073-4D2E-A4E5-1D905042C8ED}"},
      {"IQAVServer2", IQAVServer2::IID, "{364AB0D1-A24C-40B5-A735-3D8D0FD05503}"},
      {"IQAVTableList", IQAVTableList::IID, "{09B8EAA1-9027-4CEA-9B6D-9A8909D10EBF}"},
      {"IQAVAliasList", IQAVAliasList::IID, "{AA8D8F6B-4CAF-404D-A7F2-E892D0F802E1}"},
      {"IQAVDBConfig", IQAVDBConfig::IID, "{5107686D-1372-45D4-BCC5-63D7B70FFE7F}"},
      {"IQAVUpdateType", IQAVUpdateType::IID, "{EE624287-1AE4-48D7-ABF9-0AC753B5B680}"},
      {"IQAVTableType", IQAVTableType::IID, "{57A2B59E-7106-4E74-B3EF-CF53D31EC0BD}"},
      {"IQAVField", IQAVField::IID, "{97FD07FA-0B4D-417F-8894-EE8B9D255C63}"},
      {"IQAVAutoincField", IQAVAutoincField::IID, "{7F98CF7B-8E0E-4A1F-9325-F9949B0B89AA}"},
      {"IQAVIndex", IQAVIndex::IID, "{FBB09B67-C64C-45E4-A8B9-21CA807271BD}"},
      {"IQAVDataset", IQAVDataset::IID, "{72AC2526-CEF2-404B-AA07-71080C3ABAA6}"},
      {"IQAVPdoxUpdateTable", IQAVPdoxUpdateTable::IID, "{603BD9A5-AFD6-49EC-BD47-91F5D18459AA}"},
      {"IQAVAlias", IQAVAlias::IID, "{C07AE3A4-7BDF-4B41-9CFB-C204C78DD60F}"},
      {"IQAVTableinfo", IQAVTableinfo::IID, "{47616D1E-F451-4C2B-8FF7-463EB0712D84}"},
      {"IDBDriver2", IDBDriver2::IID, "{0FBB945A-984F-4078-B04B-F9ADC3860A2F}"},
      {"IDBManager2", IDBManager2::IID, "{4B83D772-AA33-476A-89A3-956F602FEF98}"},
      {"IQAVDialog", IQAVDialog::IID, "{CE001B8A-51BC-4B7C-A1E8-C57D30372AEB}"},
      {"IQAVDialogs", IQAVDialogs::IID, "{2267CCA5-57C2-40B0-AC4E-44487F292156}"},
      {"IEnumGUID", IEnumGUID::IID, "{0002E000-0000-0000-C000-000000000046}"},
      {"IEnumCATEGORYINFO", IEnumCATEGORYINFO::IID, "{0002E011-0000-0000-C000-000000000046}"},
      {"ICatRegister", ICatRegister::IID, "{0002E012-0000-0000-C000-000000000046}"},
      {"ICatInformation", ICatInformation::IID, "{0002E013-0000-0000-C000-000000000046}"},
      {"CLSID_StdComponentCategoriesMgr", CLSID_StdComponentCategoriesMgr, "{0002E005-0000-0000-C000-000000000046}"},
      {"IRemoteActivator", IRemoteActivator::IID, "{6B0C6A52-3E1D-4F7B-9C2E-7A51D0E4B8F3}"},
      {"IDispatch", IDispatch::IID, "{00020400-0000-0000-C000-000000000046}"},
      {"IAppServer", IAppServer::IID, "{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}"},
  };
  for (const Case& c : cases) EXPECT_EQ(GUIDToString(c.iid), c.text) << c.name;
}

String ReadSourceFile(const String& path) {
  std::ifstream in(String(QAV_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The contract page's table of headers, as (header, interface) pairs.
std::vector<std::pair<String, String>> DocumentedDeclarations() {
  const String page = ReadSourceFile("docs/host-contract.md");
  const std::size_t start = page.find("\n## Where each interface is declared\n");
  if (start == String::npos) return {};
  const std::size_t end = page.find("\n## ", start + 1);
  std::istringstream section(page.substr(start, end == String::npos ? String::npos : end - start));
  const std::regex row(R"(^\| `([^`]+)` \|(.*)\|$)");
  const std::regex name("`(I[A-Za-z0-9]+)`");
  std::vector<std::pair<String, String>> found;
  for (String line; std::getline(section, line);) {
    std::smatch cells;
    if (!std::regex_match(line, cells, row)) continue;
    const String names = cells[2].str();
    for (std::sregex_iterator it(names.begin(), names.end(), name), last; it != last; ++it)
      found.emplace_back(cells[1].str(), (*it)[1].str());
  }
  return found;
}

// A host developer finds every slot from that page: each interface it names
// is declared in the header it names, and each interface of the contract is
// named once.
TEST(CFace, TheContractPageNamesTheHeaderOfEveryInterface) {
  const std::vector<std::pair<String, String>> documented = DocumentedDeclarations();
  ASSERT_FALSE(documented.empty()) << "docs/host-contract.md has no table of where each interface is declared";
  std::map<String, int> times;
  for (const auto& [header, interfaceName] : documented) {
    ++times[interfaceName];
    const String text = ReadSourceFile(header);
    ASSERT_FALSE(text.empty()) << header << " is empty or missing";
    const std::regex declaration("(QAV_(ROOT_)?INTERFACE\\(" + interfaceName + ",|struct " + interfaceName + " :)");
    EXPECT_TRUE(std::regex_search(text, declaration)) << interfaceName << " is not declared in " << header;
  }
#define EXPECT_DOCUMENTED_ONCE(I) EXPECT_EQ(times[#I], 1) << #I;
  QAV_CONTRACT_INTERFACES(EXPECT_DOCUMENTED_ONCE)
#undef EXPECT_DOCUMENTED_ONCE
}

// A category's description is COM's: identifier, locale, then 128 UTF-16
// units in place.
TEST(CFace, CategoryInfoHasTheLayoutOfCom) {
  EXPECT_EQ(offsetof(CATEGORYINFO, catid), 0u);
  EXPECT_EQ(offsetof(CATEGORYINFO, lcid), 16u);
  EXPECT_EQ(offsetof(CATEGORYINFO, szDescription), 20u);
  EXPECT_EQ(sizeof(CATEGORYINFO), 276u);
}

#define DP(field) offsetof(DISPPARAMS, field)
#define EI(field) offsetof(EXCEPINFO, field)

TEST(CFace, InvokesBlocksHaveOLEAutomationsLayoutInBothFaces) {
  const CDispatchLayout cxx = {
      sizeof(DISPPARAMS), DP(rgvarg),        DP(rgdispidNamedArgs), DP(cArgs),             DP(cNamedArgs),
      sizeof(EXCEPINFO),  EI(wCode),         EI(wReserved),         EI(bstrSource),        EI(bstrDescription),
      EI(bstrHelpFile),   EI(dwHelpContext), EI(pvReserved),        EI(pfnDeferredFillIn), EI(scode),
  };
  const CDispatchLayout& c = kCDispatchLayout;
  const std::size_t p = sizeof(void*);
  // OLE Automation's layouts, pointers and 32-bit numbers aligned to their size.
  const std::pair<const char*, std::size_t> expected[] = {
      {"sizeof DISPPARAMS", 2 * p + 8},
      {"rgvarg", 0},
      {"rgdispidNamedArgs", p},
      {"cArgs", 2 * p},
      {"cNamedArgs", 2 * p + 4},
      {"sizeof EXCEPINFO", 8 * p},
      {"wCode", 0},
      {"wReserved", 2},
      {"bstrSource", p},
      {"bstrDescription", 2 * p},
      {"bstrHelpFile", 3 * p},
      {"dwHelpContext", 4 * p},
      {"pvReserved", 5 * p},
      {"pfnDeferredFillIn", 6 * p},
      {"scode", 7 * p},
  };
  auto fields = [](const CDispatchLayout& l) {
    return std::vector<std::size_t>{l.dispParams,     l.rgvarg,          l.rgdispidNamedArgs, l.cArgs,
                                    l.cNamedArgs,     l.excepInfo,       l.wCode,             l.wReserved,
                                    l.bstrSource,     l.bstrDescription, l.bstrHelpFile,      l.dwHelpContext,
                                    l.pvReserved,     l.pfnDeferredFillIn, l.scode};
  };
  const std::vector<std::size_t> cxxFields = fields(cxx), cFields = fields(c);
  ASSERT_EQ(cxxFields.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(cxxFields[i], expected[i].second) << expected[i].first;
    EXPECT_EQ(cFields[i], expected[i].second) << expected[i].first;
  }
}

}  // namespace
