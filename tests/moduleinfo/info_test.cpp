// Module information objects and the framework's module list, with the
// reference host's server as the host.
#include <gtest/gtest.h>

#include "framework/qavcom.h"
#include "host/host_server.h"
#include "moduleinfo/qav_ModuleList.h"
#include "moduleinfo/vorn_moduleinfo.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

// An information object with a chosen id, as another module's would be.
class NamedInfo : public TBASEInfo {
 public:
  explicit NamedInfo(WideString id) : id_(std::move(id)) {}
  BSTR GetId() override { return BStr::Alloc(id_); }
  BSTR GetCaption() override { return BStr::Alloc(u"Модуль"); }
  BSTR GetVersion() override { return BStr::Alloc(u"3.0.1.39"); }

 private:
  WideString id_;
};

// A host that asks the new object for its update request while registering
// it, as a host calling back from inside RegisterModuleInfo would.
class CallingBackServer : public HostServer {
 public:
  HRESULT RegisterModuleInfo(IModuleInfo* Info) override {
    ComPtr<IUpdateRequest> request;
    if (Supports(Info, request)) stateDuringRegistration = FromVariantBool(request->GetState());
    return HostServer::RegisterModuleInfo(Info);
  }
  bool stateDuringRegistration = true;
};

// A host whose module list takes a reference and drops it again, as a
// smart-pointer copy or a QueryInterface inside Add does.
class DroppingServer : public HostServer {
 public:
  HRESULT Add(IModuleInfo* Info) override {
    ComPtr<IModuleInfo> copy(Info);
    return S_OK;
  }
};

// A host whose module list keeps the object and then fails.
class FailingServer : public HostServer {
 public:
  HRESULT Add(IModuleInfo* Info) override {
    return SafeCall(IModuleList::IID, {}, E_FAIL, [&] {
      HostServer::Add(Info);
      throw Exception("the module list is full");
    });
  }
};

class InfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = ComPtr<HostServer>(NewObject<HostServer>());
    host->SetEchoReports(false);
    GlobalServer() = host.get();
  }
  void TearDown() override {
    ClearHostCache();
    host->Shutdown();
  }
  ComPtr<HostServer> host;
};

template <class I>
ComPtr<I> As(const ComPtr<IModuleInfo>& info) {
  return info.Query<I>();
}

// A text a slot gave back, freed.
WideString Text(BSTR b) { return BStr::Take(b); }

}  // namespace

TEST_F(InfoTest, BaseObjectsAnswerEmptyIdentityAndTheirChecks) {
  ComPtr<IModuleInfo> plain(NewObject<TModuleInfo>());
  EXPECT_EQ(Text(plain->GetId()), u"");
  EXPECT_EQ(Text(plain->GetCaption()), u"");
  EXPECT_EQ(Text(plain->GetVersion()), u"");
  EXPECT_EQ(plain->GetUpdateDefault(), VARIANT_TRUE);
  EXPECT_EQ(plain->Check(), E_NOTIMPL);
  EXPECT_EQ(plain->Announce(1), E_NOTIMPL);
  VARIANT_BOOL available = VARIANT_FALSE;
  EXPECT_EQ(plain->GetAvailable(&available), S_OK);
  EXPECT_EQ(available, VARIANT_TRUE);
  ComPtr<IModuleInfo> base(NewObject<TBASEInfo>());
  EXPECT_EQ(base->Check(), S_OK);
  EXPECT_EQ(base->Announce(1), S_OK);
}

TEST_F(InfoTest, NotesInfoRegistersWithTheRegistryAndTheList) {
  TVornInfo::create();
  ASSERT_EQ(host->GetModuleInfoCount(), 1);
  ComPtr<IModuleInfo> info = host->ModuleInfo(0);
  EXPECT_EQ(Text(info->GetId()), Utf8ToWide(GetModuleKey()));
  EXPECT_EQ(Text(info->GetCaption()), u"Ворнель");
  ComPtr<IModuleInfo> listed;
  const BStr id = BStr::Attach(info->GetId());
  EXPECT_EQ(host->Find(id.get(), listed.put()), S_OK);
  EXPECT_EQ(listed, info);
  EXPECT_EQ(Text(As<IShortVersion>(info)->ShortVersion(BStr(u"3.0.1.39").get())), u"01.39");
  EXPECT_EQ(Text(As<IShortVersion>(info)->ShortVersion(BStr(u"1.2").get())), u"00.00");
}

TEST_F(InfoTest, UpdateRequestLivesInTheHostsConfiguration) {
  ComPtr<IModuleInfo> info(NewObject<NamedInfo>(u"mod"));
  ComPtr<IUpdateRequest> request = As<IUpdateRequest>(info);
  EXPECT_TRUE(request->GetState());  // the default "Да" is asked for
  request->SetState(VARIANT_FALSE);
  EXPECT_EQ(host->Setting(kUpdateSection, u"mod", u""), u"Нет");
  EXPECT_FALSE(request->GetState());
  host->StoreSetting(kUpdateSection, u"mod", u"нет");
  EXPECT_TRUE(request->GetState());
  request->SetState(VARIANT_TRUE);
  EXPECT_EQ(host->Setting(kUpdateSection, u"mod", u""), u"Да");
}

TEST_F(InfoTest, StatesOfOneObject) {
  ComPtr<IModuleInfo> info(NewObject<NamedInfo>(u"mod"));
  As<IUpdatable>(info)->SetState(VARIANT_FALSE);
  EXPECT_EQ(As<IUpdatable>(info)->GetState(), VARIANT_TRUE);
  As<IDownloadable>(info)->SetState(VARIANT_FALSE);
  EXPECT_TRUE(As<IDownloadable>(info)->GetState());
  EXPECT_FALSE(As<IInstallRequest>(info)->GetState());
  As<IInstallRequest>(info)->SetState(VARIANT_TRUE);
  EXPECT_TRUE(As<IInstallRequest>(info)->GetState());
  EXPECT_TRUE(As<IUpdateRequest>(info)->GetState());
}

TEST_F(InfoTest, ConfigurationIsTakenLastOfAll) {
  ComPtr<CallingBackServer> calling(NewObject<CallingBackServer>());
  calling->SetEchoReports(false);
  GlobalServer() = calling.get();
  TVornInfo::create();
  EXPECT_FALSE(calling->stateDuringRegistration);
  EXPECT_TRUE(As<IUpdateRequest>(calling->ModuleInfo(0))->GetState());
  ClearHostCache();
  calling->Shutdown();
}

TEST_F(InfoTest, AListThatDropsItsReferenceLeavesTheObjectAlive) {
  ComPtr<DroppingServer> dropping(NewObject<DroppingServer>());
  dropping->SetEchoReports(false);
  GlobalServer() = dropping.get();
  ComPtr<IModuleInfo> info(NewObject<NamedInfo>(u"dropped"));
  EXPECT_EQ(Text(info->GetId()), u"dropped");
  const BStr version = BStr::Attach(info->GetVersion());
  EXPECT_EQ(Text(As<IShortVersion>(info)->ShortVersion(version.get())), u"01.39");
  ClearHostCache();
  dropping->Shutdown();
}

TEST_F(InfoTest, AListThatFailsInsideAddKeepsNoFreedObject) {
  ComPtr<FailingServer> failing(NewObject<FailingServer>());
  failing->SetEchoReports(false);
  GlobalServer() = failing.get();
  EXPECT_THROW(NewObject<NamedInfo>(u"refused"), Exception);
  ComPtr<IModuleInfo> found;
  failing->Find(BStr(u"refused").get(), found.put());
  EXPECT_FALSE(found);
  ClearHostCache();
  failing->Shutdown();
}

TEST_F(InfoTest, WithoutAHostNothingHoldsTheObject) {
  ClearHostCache();
  ComPtr<IModuleInfo> info = TVornInfo::create();
  ComPtr<IUpdateRequest> request = As<IUpdateRequest>(info);
  request->SetState(VARIANT_TRUE);
  EXPECT_FALSE(request->GetState());
  EXPECT_EQ(host->GetModuleInfoCount(), 0);
}

TEST_F(InfoTest, AnnounceHandsTheCatalogueEntryCaptionAndParam) {
  ComPtr<IModuleInfo> info(NewObject<NamedInfo>(u"mod"));
  EXPECT_EQ(info->Announce(7), S_OK);  // no entry: nothing to call
  ModuleEntry* entry = host->AddCatalogueEntry(u"mod");
  EXPECT_EQ(info->Announce(7), S_OK);
  ASSERT_EQ(entry->Accepted().size(), 1u);
  EXPECT_EQ(entry->Accepted()[0].first, u"Модуль: 1.39");
  EXPECT_EQ(entry->Accepted()[0].second, 7);
}

TEST_F(InfoTest, ModuleListKeepsOneEntryPerId) {
  ComPtr<IModuleList> list(NewObject<TModuleInfoList>());
  ComPtr<IModuleInfo> a(NewObject<NamedInfo>(u"a")), b(NewObject<NamedInfo>(u"b")),
      a2(NewObject<NamedInfo>(u"a"));
  EXPECT_EQ(list->Add(nullptr), S_OK);
  EXPECT_EQ(host->ActionCount(u"STOPSERVER"), 0);
  list->Add(a.get());
  list->Add(b.get());
  list->Add(a2.get());
  EXPECT_EQ(host->ActionCount(u"STOPSERVER"), 1);

  ComPtr<IEnumInfo> e;
  ASSERT_EQ(list->Enumerate(e.put()), S_OK);
  std::vector<IModuleInfo*> seen;
  for (ComPtr<IModuleInfo> i; e->Next(i.put()) == S_OK;) seen.push_back(i.get());
  EXPECT_EQ(seen, (std::vector<IModuleInfo*>{b.get(), a2.get()}));

  ComPtr<IModuleInfo> found;
  EXPECT_EQ(list->Find(BStr(u"a").get(), found.put()), S_OK);
  EXPECT_EQ(found, a2);
  EXPECT_EQ(list->Remove(a.get()), S_OK);  // never listed: no change
  EXPECT_EQ(list->Find(BStr(u"a").get(), found.put()), S_OK);
  EXPECT_EQ(list->Remove(a2.get()), S_OK);
  EXPECT_EQ(list->Find(BStr(u"a").get(), found.put()), S_FALSE);
  EXPECT_EQ(found, nullptr);
}

TEST_F(InfoTest, StopServerEmptiesTheListWhichThenRegistersAgain) {
  ComPtr<IModuleList> list(NewObject<TModuleInfoList>());
  ComPtr<IModuleInfo> a(NewObject<NamedInfo>(u"a"));
  ComPtr<IEnumInfo> e;
  EXPECT_EQ(list->Enumerate(e.put()), S_FALSE);
  list->Add(a.get());
  const ULONG before = a->AddRef() - 1;
  a->Release();
  host->Fire(u"STOPSERVER", nullptr);
  EXPECT_EQ(list->Enumerate(e.put()), S_FALSE);
  EXPECT_EQ(a->AddRef() - 1, before - 1);  // the list let go of its reference
  a->Release();
  list->Add(a.get());
  EXPECT_EQ(host->ActionCount(u"STOPSERVER"), 2);
}
