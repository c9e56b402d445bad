#include "platform/com/error_info.h"

#include <cstdio>

#include "platform/com/bstr.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

struct ErrorDetails {
  String message;
  String helpFile;
  std::uint32_t helpContext = 0;
};

void Record(const ErrorDetails& details, const GUID& iid, const String& source) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return;
  create->SetGUID(iid);
  create->SetSource(Utf8ToWide(source).c_str());
  create->SetDescription(Utf8ToWide(details.message).c_str());
  create->SetHelpFile(Utf8ToWide(details.helpFile).c_str());
  create->SetHelpContext(details.helpContext);
  SetErrorInfo(0, create.Query<IErrorInfo>().get());
}

// "OLE error XXXXXXXX", for a code the system has no message for.
String HResultText(HRESULT code) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "OLE error %08X", static_cast<unsigned>(code));
  return buf;
}

String Description(IErrorInfo* info) {
  BStr description;
  info->GetDescription(description.put());
  return WideToUtf8(description.Wide());
}

}  // namespace

void SetErrorMessage(const String& message, const GUID& iid, const String& source) {
  ErrorDetails details;
  details.message = message;
  Record(details, iid, source);
}

String TakeErrorMessage() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) return String();
  return Description(info.get());
}

String PeekErrorMessage() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) return String();
  SetErrorInfo(0, info.get());
  return Description(info.get());
}

HRESULT HandleSafeCallException(const GUID& iid, const String& source, HRESULT failure) {
  ErrorDetails details;
  String recordedSource = source;
  HRESULT code = failure;
  try {
    throw;
  } catch (const EOleException& e) {
    details = {e.Message(), e.HelpFile(), e.HelpContext()};
    if (!e.Source().empty()) recordedSource = e.Source();
    if (FAILED(e.ErrorCode())) code = e.ErrorCode();
  } catch (const EOleSysError& e) {
    details.message = e.Message();
    if (FAILED(e.ErrorCode())) code = e.ErrorCode();
  } catch (const EAbort& e) {
    details.message = e.Message();
    code = SAFECALL_E_ABORT;
  } catch (const std::exception& e) {
    details.message = e.what();
  } catch (...) {
  }
  Record(details, iid, recordedSource);
  return code;
}

void CheckSafeCallResult(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  String message = TakeErrorMessage();
  if (hr == SAFECALL_E_ABORT) throw EAbort(message.empty() ? EAbort().Message() : message);
  if (message.empty()) message = OleErrorMessage(hr);
  if (message.empty()) message = HResultText(hr);
  throw EOleException(message, hr, String(), String(), 0);
}

String OleErrorMessage(HRESULT code) {
  struct Text {
    HRESULT code;
    const char* message;
  };
  static const Text texts[] = {
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_ACCESSDENIED, "Access is denied"},
      {E_OUTOFMEMORY, "Not enough storage is available to complete this operation"},
      {E_INVALIDARG, "The parameter is incorrect"},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
      {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CAT_E_CATIDNOEXIST, "Category does not exist"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called"},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
      {DISP_E_UNKNOWNINTERFACE, "Unknown interface"},
      {DISP_E_MEMBERNOTFOUND, "Member not found"},
      {DISP_E_PARAMNOTFOUND, "Parameter not found"},
      {DISP_E_TYPEMISMATCH, "Type mismatch"},
      {DISP_E_UNKNOWNNAME, "Unknown name"},
      {DISP_E_BADVARTYPE, "Bad variable type"},
      {DISP_E_EXCEPTION, "Exception occurred"},
      {DISP_E_OVERFLOW, "Out of present range"},
      {DISP_E_BADINDEX, "Invalid index"},
      {DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
      {DISP_E_NONAMEDARGS, "Does not support named arguments"},
      {STG_E_INVALIDFUNCTION, "Unable to perform requested operation"},
      {STG_E_INVALIDPOINTER, "Invalid pointer error"},
      {STG_E_LOCKVIOLATION, "A lock violation has occurred"},
      {STG_E_INVALIDPARAMETER, "Invalid parameter error"},
      {STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation"},
      {STG_E_INVALIDFLAG, "Invalid flag error"},
  };
  for (const Text& t : texts)
    if (t.code == code) return t.message;
  return String();
}

void OleError(HRESULT code) {
  String message = OleErrorMessage(code);
  if (message.empty()) message = HResultText(code);
  throw EOleSysError(message, code);
}
