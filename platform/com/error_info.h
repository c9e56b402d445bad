// Error information: how a COM operation that fails says why.
//
// The failing side records an error object (IErrorInfo: description, source,
// help file and context, and the interface that failed) as the calling
// thread's error information; the caller takes it with GetErrorInfo, which
// hands the object over and clears the slot, as COM does. An object that
// fills error information for an interface says so through ISupportErrorInfo.
//
// Also here: the system's texts for result codes and OleCheck, which turns a
// failing result code into EOleSysError.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/widestring.h"
#include "platform/oleaut/oleauto.h"
#include "platform/rtl/text_types.h"

// IErrorInfo, ICreateErrorInfo and ISupportErrorInfo, and the thread's slot
// (CreateErrorInfo, SetErrorInfo, GetErrorInfo), are the shared run-time
// library's (platform/oleaut/oleauto.h): one slot per thread for the host and
// every module, whichever compiler built them.

// Records `message` as the calling thread's error information, for the
// interface `iid` (all zero when none applies) and the source named.
void SetErrorMessage(const String& message, const GUID& iid = GUID{}, const String& source = {});
// Takes the calling thread's error information and answers its description;
// the empty text when there is none.
String TakeErrorMessage();
// The same description, leaving the error information in place.
String PeekErrorMessage();

// The boundary rule: a failure crosses an interface operation or an export
// of a library as a result code, always with error information on the
// calling thread (the exception's message, the interface, a source, and the
// source, help file and context of an EOleException). Which code each failure gives:
//
//   EOleSysError or EOleException with a failure code   that code
//   EAbort                                              SAFECALL_E_ABORT
//   any other exception (rtl, standard library, other)  the boundary's code:
//       E_UNEXPECTED unless the operation's contract names another, as
//       E_FAIL for the library's registration exports, the host's database
//       side and its settings changes
//
// A dispatch object (IDispatch::Invoke) answers DISP_E_EXCEPTION and puts
// the same code (E_ABORT for EAbort) and texts in the EXCEPINFO.
// Operations whose contract lets an exception leave do not use the guard.
//
// For the catch block of an interface operation: records the exception
// being handled and answers its code, `failure` for the last kind.
HRESULT HandleSafeCallException(const GUID& iid, const String& source = {}, HRESULT failure = E_UNEXPECTED);

// The guard of a boundary: runs `call` (which answers an HRESULT, or nothing
// for S_OK) and turns any exception into its code by HandleSafeCallException.
template <class Call>
HRESULT SafeCall(const GUID& iid, const String& source, HRESULT failure, Call&& call) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return S_OK;
    } else {
      return call();
    }
  } catch (...) {
    return HandleSafeCallException(iid, source, failure);
  }
}

// The same for a call that answers a value: `onFailure` when it fails, with
// the error information recorded.
template <class T, class Call>
T SafeCallOr(const GUID& iid, const String& source, T onFailure, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    HandleSafeCallException(iid, source);
    return onFailure;
  }
}

// The guard of a slot that gives a text: `call` answers a WideString, given
// back as a new BSTR; nil (the empty text) when it fails.
template <class Call>
BSTR SafeCallText(const GUID& iid, Call&& call) noexcept {
  return SafeCallOr(iid, {}, BSTR{}, [&] { return BStr::Alloc(call()); });
}

// The guard of a slot that gives an interface: `call` answers a ComPtr,
// given back as the caller's reference; nil when it fails.
template <class T, class Call>
T* SafeCallInterface(const GUID& iid, Call&& call) noexcept {
  return SafeCallOr(iid, {}, static_cast<T*>(nullptr), [&]() -> T* { return ComPtr<T>(call()).Detach(); });
}

// The other side of the guard, for a call into another party's slot: raises,
// for a failure code, what that party reported: EAbort for the silent abort,
// otherwise EOleException with the calling thread's error information (or
// the system's text for the code) as its message.
void CheckSafeCallResult(HRESULT hr);

// The system's message for a result code ("Class not registered"), without
// a final period; the empty text for a code the system has no message for.
String OleErrorMessage(HRESULT code);
// Raises EOleSysError with the system's message for `code`, or
// "OLE error XXXXXXXX" (eight hexadecimal digits) when there is none.
[[noreturn]] void OleError(HRESULT code);
// Raises as OleError when `code` is a failure code.
inline void OleCheck(HRESULT code) {
  if (FAILED(code)) OleError(code);
}
