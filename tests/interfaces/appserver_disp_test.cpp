// The late-bound IAppServerDisp: each operation by its identifier, its arguments and the errors it raises.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/ole_variant.h"
#include "platform/db/appserver_intf.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

// A dispatch object that records each Invoke and answers as told.
class RecordingDispatch final : public IDispatch {
 public:
  DISPID member = DISPID_UNKNOWN;
  std::uint16_t flags = 0;
  std::vector<OleVariant> args;  // in call order, by-reference ones dereferenced
  HRESULT answer = S_OK;
  // What a DISP_E_EXCEPTION reports, as new texts the caller frees.
  WideString failureDescription, failureSource;
  HRESULT failureCode = S_OK;
  // Runs on the arguments as passed, last first, so it can write through references.
  std::function<void(VARIANT* rgvarg, UINT count)> onInvoke;

  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    if (iid != IUnknown::IID && iid != IDispatch::IID) return E_NOINTERFACE;
    *obj = static_cast<IDispatch*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD f, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT*) override {
    if (result) VariantInit(result);
    member = id;
    flags = f;
    args.clear();
    for (UINT i = params->cArgs; i-- > 0;) args.push_back(FromVARIANT(params->rgvarg[i]));
    if (onInvoke) onInvoke(params->rgvarg, params->cArgs);
    if (answer == DISP_E_EXCEPTION && excepInfo) {
      *excepInfo = EXCEPINFO();
      excepInfo->bstrDescription = BStr::Alloc(failureDescription);
      excepInfo->bstrSource = BStr::Alloc(failureSource);
      excepInfo->scode = failureCode;
    }
    if (SUCCEEDED(answer) && result) *result = ToVARIANT(OleVariant(WideString(u"result")));
    return answer;
  }
};

struct Call {
  std::string operation;
  DISPID member;
  std::function<OleVariant(const IAppServerDisp&)> run;
  std::vector<OleVariant> args;
};

TEST(AppServerDisp, CallsEachOperationByItsIdentifierWithItsArgumentsInOrder) {
  OleVariant owner(WideString(u"owner"));
  OleVariant params(std::int32_t{7});
  std::int32_t count = 0;
  const WideString p = u"prov";
  const std::vector<Call> calls = {
      {"AS_ApplyUpdates", 20000000,
       [&](const IAppServerDisp& s) { return s.AS_ApplyUpdates(p, OleVariant(1.5), 10, count, owner); },
       {p, 1.5, std::int32_t{10}, std::int32_t{0}, owner}},
      {"AS_GetRecords", 20000001,
       [&](const IAppServerDisp& s) {
         return s.AS_GetRecords(p, -1, count, 4, u"select", params, owner);
       },
       {p, std::int32_t{-1}, std::int32_t{0}, std::int32_t{4}, WideString(u"select"), params, owner}},
      {"AS_DataRequest", 20000002,
       [&](const IAppServerDisp& s) { return s.AS_DataRequest(p, OleVariant(true)); },
       {p, true}},
      {"AS_GetProviderNames", 20000003,
       [&](const IAppServerDisp& s) { return s.AS_GetProviderNames(); }, {}},
      {"AS_GetParams", 20000004, [&](const IAppServerDisp& s) { return s.AS_GetParams(p, owner); },
       {p, owner}},
      {"AS_RowRequest", 20000005,
       [&](const IAppServerDisp& s) { return s.AS_RowRequest(p, OleVariant(std::int32_t{5}), 2, owner); },
       {p, std::int32_t{5}, std::int32_t{2}, owner}},
      {"AS_Execute", 20000006,
       [&](const IAppServerDisp& s) {
         s.AS_Execute(p, u"run", params, owner);
         return OleVariant(WideString(u"result"));
       },
       {p, WideString(u"run"), params, owner}},
  };
  for (const Call& call : calls) {
    RecordingDispatch dispatch;
    const IAppServerDisp server{ComPtr<IDispatch>(&dispatch)};
    EXPECT_EQ(call.run(server), OleVariant(WideString(u"result"))) << call.operation;
    EXPECT_EQ(dispatch.member, call.member) << call.operation;
    EXPECT_EQ(dispatch.flags, DISPATCH_METHOD) << call.operation;
    ASSERT_EQ(dispatch.args.size(), call.args.size()) << call.operation;
    for (std::size_t i = 0; i < call.args.size(); ++i)
      EXPECT_EQ(dispatch.args[i], call.args[i]) << call.operation << " argument " << i;
  }
}

TEST(AppServerDisp, OutAndInOutArgumentsComeBackThroughTheirReferences) {
  RecordingDispatch dispatch;
  // Last first: OwnerData, ErrorCount, MaxErrors, Delta, ProviderName. The
  // references point at storage of C types: a VARIANT and a 32-bit integer.
  VARTYPE ownerType = VT_EMPTY, countType = VT_EMPTY;
  dispatch.onInvoke = [&](VARIANT* rgvarg, UINT) {
    ownerType = rgvarg[0].vt;
    countType = rgvarg[1].vt;
    VariantClear(rgvarg[0].pvarVal);
    *rgvarg[0].pvarVal = ToVARIANT(OleVariant(WideString(u"changed")));
    *rgvarg[1].plVal = 3;
  };
  const IAppServerDisp server{ComPtr<IDispatch>(&dispatch)};
  std::int32_t errorCount = 0;
  OleVariant owner;
  server.AS_ApplyUpdates(u"prov", OleVariant(), -1, errorCount, owner);
  EXPECT_EQ(ownerType, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(countType, VT_BYREF | VT_I4);
  EXPECT_EQ(errorCount, 3);
  EXPECT_EQ(owner, OleVariant(WideString(u"changed")));
}

TEST(AppServerDisp, AReportedExceptionRaisesWithTheMembersDescriptionAndCode) {
  RecordingDispatch dispatch;
  dispatch.answer = DISP_E_EXCEPTION;
  dispatch.failureDescription = u"Record not found";
  dispatch.failureSource = u"provider";
  dispatch.failureCode = E_FAIL;
  const IAppServerDisp server{ComPtr<IDispatch>(&dispatch)};
  try {
    server.AS_GetProviderNames();
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Record not found");
    EXPECT_EQ(e.ErrorCode(), E_FAIL);
    EXPECT_EQ(e.Source(), "provider");
  }
}

TEST(AppServerDisp, AFailingInvokeRaisesTheSystemErrorOfItsCode) {
  RecordingDispatch dispatch;
  dispatch.answer = DISP_E_MEMBERNOTFOUND;
  const IAppServerDisp server{ComPtr<IDispatch>(&dispatch)};
  try {
    server.AS_GetProviderNames();
    FAIL() << "no exception";
  } catch (const EOleException&) {
    FAIL() << "not a reported exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_MEMBERNOTFOUND);
  }
}

}  // namespace
