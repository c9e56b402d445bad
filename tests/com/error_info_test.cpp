// The thread's error information, HandleSafeCallException and the boundary guard.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

constexpr GUID kSomeInterface = GUID::Literal("{0E6B4C21-9F3A-4D5E-8B7C-1A2B3C4D5E6F}");

TEST(ErrorInfo, GetErrorInfoHandsTheObjectOverAndClearsTheSlot) {
  SetErrorMessage("Таблица не найдена", kSomeInterface, "Module.Class");
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  BStr description, source;
  GUID iid;
  info->GetDescription(description.put());
  info->GetSource(source.put());
  info->GetGUID(&iid);
  EXPECT_EQ(description.Wide(), u"Таблица не найдена");
  EXPECT_EQ(source.Wide(), u"Module.Class");
  EXPECT_EQ(iid, kSomeInterface);
  ComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(TakeErrorMessage(), "");
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
  SetErrorMessage("main");
  std::string seenByOther = "unset";
  std::thread([&] {
    seenByOther = TakeErrorMessage();
    SetErrorMessage("other");
  }).join();
  EXPECT_EQ(seenByOther, "");
  EXPECT_EQ(TakeErrorMessage(), "main");
}

TEST(ErrorInfo, CreatedObjectsCarryWhatWasSet) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetHelpFile(u"help.chm");
  create->SetHelpContext(42);
  ComPtr<IErrorInfo> info = create.Query<IErrorInfo>();
  ASSERT_TRUE(info);
  ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);
  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.put()), S_OK);
  EXPECT_EQ(taken, info);
  std::uint32_t context = 0;
  BStr helpFile;
  taken->GetHelpContext(&context);
  taken->GetHelpFile(helpFile.put());
  EXPECT_EQ(context, 42u);
  EXPECT_EQ(helpFile.Wide(), u"help.chm");
  EXPECT_EQ(SetErrorInfo(1, info.get()), E_INVALIDARG);
}

TEST(ErrorInfo, SafeCallExceptionAnswersTheCodeAndRecordsTheMessage) {
  struct Case {
    std::function<void()> raise;
    HRESULT code;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw EOleSysError("denied", E_ACCESSDENIED); }, E_ACCESSDENIED, "denied"},
      {[] { throw EOleSysError("odd", S_FALSE); }, E_UNEXPECTED, "odd"},
      {[] { throw EAbort(); }, SAFECALL_E_ABORT, "Operation aborted"},
      {[] { throw EConvertError("bad"); }, E_UNEXPECTED, "bad"},
      {[] { throw std::runtime_error("std"); }, E_UNEXPECTED, "std"},
      {[] { throw 7; }, E_UNEXPECTED, ""},
  };
  for (const Case& c : cases) {
    HRESULT code = S_OK;
    try {
      c.raise();
    } catch (...) {
      code = HandleSafeCallException(kSomeInterface, "Src");
    }
    EXPECT_EQ(code, c.code) << c.message;
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BStr description, source;
    GUID iid;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&iid);
    EXPECT_EQ(WideToUtf8(description.Wide()), c.message);
    EXPECT_EQ(source.Wide(), u"Src");
    EXPECT_EQ(iid, kSomeInterface);
  }
}

TEST(ErrorInfo, TheGuardAnswersTheBoundaryCodeForOtherFailuresAndAlwaysRecords) {
  struct Case {
    std::function<HRESULT()> call;
    HRESULT code;
    const char* message;
  };
  const Case cases[] = {
      {[] { return S_FALSE; }, S_FALSE, nullptr},
      {[]() -> HRESULT { throw std::runtime_error("std failure"); }, E_FAIL, "std failure"},
      {[]() -> HRESULT { throw EConvertError("rtl failure"); }, E_FAIL, "rtl failure"},
      {[]() -> HRESULT { throw EOleSysError("denied", E_ACCESSDENIED); }, E_ACCESSDENIED, "denied"},
      {[]() -> HRESULT { throw EAbort(); }, SAFECALL_E_ABORT, "Operation aborted"},
  };
  for (const Case& c : cases) {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(SafeCall(kSomeInterface, "Src", E_FAIL, c.call), c.code);
    EXPECT_EQ(TakeErrorMessage(), c.message ? c.message : "");
  }
  EXPECT_EQ(SafeCall(kSomeInterface, "Src", E_FAIL, [] {}), S_OK);
  EXPECT_EQ(SafeCallOr(kSomeInterface, "Src", 5, []() -> int { throw std::out_of_range("index"); }), 5);
  EXPECT_EQ(PeekErrorMessage(), "index");
  EXPECT_EQ(TakeErrorMessage(), "index");
}

TEST(ErrorInfo, SafeCallExceptionKeepsTheHelpOfAnOleException) {
  try {
    throw EOleException("remote failed", DISP_E_TYPEMISMATCH, "Server", "server.hlp", 17);
  } catch (...) {
    EXPECT_EQ(HandleSafeCallException(kSomeInterface), DISP_E_TYPEMISMATCH);
  }
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  std::uint32_t context = 0;
  BStr helpFile;
  info->GetHelpContext(&context);
  info->GetHelpFile(helpFile.put());
  EXPECT_EQ(context, 17u);
  EXPECT_EQ(helpFile.Wide(), u"server.hlp");
}

TEST(ErrorInfo, OleCheckRaisesTheSystemMessage) {
  struct Case {
    HRESULT code;
    const char* message;
  };
  const Case cases[] = {
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {E_NOINTERFACE, "No such interface supported"},
      {MakeHResult(0x80041234), "OLE error 80041234"},
  };
  for (const Case& c : cases) {
    try {
      OleCheck(c.code);
      ADD_FAILURE() << c.message;
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
  }
  EXPECT_NO_THROW(OleCheck(S_FALSE));
}

}  // namespace
