#include "framework/qav_event.h"

#include "framework/qavcom.h"
#include "interfaces/qav_serverintf.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

ComPtr<TQAVEvent> TQAVEvent::Register(TQAVEvent* event, const String& EventName) {
  // The answered reference keeps the action alive while it registers; when
  // the caller drops it, only the host's own reference remains.
  ComPtr<TQAVEvent> self(event);
  if (ComPtr<IQAVServer> server = GlobalServer()) server->RegisterAction(BStr(Utf8ToWide(EventName)).get(), event);
  return self;
}

ComPtr<TQAVEvent> TQAVEvent::CreateEvent(const String& EventName, TNotifyEvent OnAction) {
  TQAVEvent* event = NewObject<TQAVEvent>();
  event->FOnAction = std::move(OnAction);
  return Register(event, EventName);
}

ComPtr<TQAVEvent> TQAVEvent::CreateEvent(const String& EventName, TEventProc OnAction) {
  TQAVEvent* event = NewObject<TQAVEvent>();
  event->FOnActionProc = OnAction;
  return Register(event, EventName);
}

void TQAVEvent::Disarm() {
  FOnAction = nullptr;
  FOnActionProc = nullptr;
}

namespace {

// Passes a failure's message to the host's error report; false when there is
// no host or it has no error report.
bool ReportToHost(const String& message) {
  ComPtr<IErrorReport> report;
  if (!Supports(GlobalServer(), report)) return false;
  report->ReportError(BStr(Utf8ToWide(message)).get());
  return true;
}

}  // namespace

HRESULT TQAVEvent::DoAction(IUnknown* P) {
  if (!FOnAction && !FOnActionProc) return S_OK;
  // Keeps this action alive should the handler drop the host's reference.
  ComPtr<IQAVAction> self(this);
  FIUnk = P;
  ComPtr<IActionResult> result;
  HRESULT answer = S_OK;
  try {
    if (P && Supports(P, result)) {
      std::int32_t value = FResult;
      result->GetResult(&value);
      FResult = value;
    }
    if (FOnAction)
      FOnAction(this);
    else
      FOnActionProc(this);
    if (result) result->SetResult(FResult);
  } catch (const Exception& e) {
    // The host's error report shows the message; without one, the failure
    // crosses as at any boundary.
    const bool reported = SafeCallOr(IQAVAction::IID, {}, false, [&] { return ReportToHost(e.Message()); });
    if (!reported) answer = HandleSafeCallException(IQAVAction::IID);
  } catch (...) {
    answer = HandleSafeCallException(IQAVAction::IID);
  }
  FIUnk = nullptr;
  return answer;
}
