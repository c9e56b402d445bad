// Host actions: the action object a module registers with the host under an
// action name, and the fixed table of action names that module objects
// register from their event mask.
//
// The code that creates an action keeps no reference to it: once registered,
// the host's references keep it alive. The action holds its handler without a
// reference to the handler's object, which must outlive the host's use of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "interfaces/qav_TLB.h"
#include "platform/rtl/component.h"
#include "platform/rtl/object.h"

using TEventProc = void (*)(TObject* Sender);

class TQAVEvent : public Implements<TInterfacedObject, IQAVAction> {
 public:
  // Creates an action with a bound handler and registers it with the host
  // under EventName when GlobalServer is set. Without a host, and unless the
  // caller keeps the answered reference, nothing keeps the action.
  static ComPtr<TQAVEvent> CreateEvent(const String& EventName, TNotifyEvent OnAction);
  // The same for a handler that is a plain routine.
  static ComPtr<TQAVEvent> CreateEvent(const String& EventName, TEventProc OnAction);

  // Drops the handler: a host that fires the action after the handler's
  // object is gone then reaches nothing.
  void Disarm();

  // Runs the handler with this action as Sender, exchanging the result with
  // the IActionResult that `P` offers. A failure in the handler or the result
  // object goes to the host's error report (S_OK); E_UNEXPECTED when it
  // cannot be reported or is not an Exception.
  HRESULT DoAction(IUnknown* P) override;

  // The action's result; handlers read and set it through their Sender.
  HRESULT Result() const { return FResult; }
  void SetResult(HRESULT value) { FResult = value; }
  // The argument of the call in progress (nil outside DoAction).
  IUnknown* Argument() const { return FIUnk.get(); }

 private:
  TQAVEvent() = default;
  template <class T, class... Args>
  friend T* NewObject(Args&&... args);
  static ComPtr<TQAVEvent> Register(TQAVEvent* event, const String& EventName);

  TNotifyEvent FOnAction;
  TEventProc FOnActionProc = nullptr;
  ComPtr<IUnknown> FIUnk;
  HRESULT FResult = S_OK;
};

// The actions an object has registered for its own handlers. When the
// object goes, so must their link to it: a host may hold and fire an action
// after the handler's object is gone, and then reaches nothing.
class EventLinks {
 public:
  EventLinks() = default;
  EventLinks(const EventLinks&) = delete;
  EventLinks& operator=(const EventLinks&) = delete;
  ~EventLinks() {
    for (const ComPtr<TQAVEvent>& action : actions_) action->Disarm();
  }
  void Add(ComPtr<TQAVEvent> action) { actions_.push_back(std::move(action)); }

 private:
  std::vector<ComPtr<TQAVEvent>> actions_;
};

// The event-mask bit of SERVERSTARTED, which every module object registers.
inline constexpr std::uint32_t kServerStartedBit = 0x020;

// One row of the action table: the event-mask bit and the action's name.
struct EventRow {
  std::uint32_t bit;
  const char* name;
};

// The actions a module object registers, in this order, one for each bit set
// in its event mask.
inline constexpr std::array<EventRow, 12> kModuleEvents = {{
    {0x200, "BEFORESTOPSERVER"},
    {0x001, "STOPSERVER"},
    {0x002, "STARTPROCESSING"},
    {0x004, "STOPPROCESSING"},
    {0x008, "NOWINDOW"},
    {0x010, "SERVERSTART"},
    {kServerStartedBit, "SERVERSTARTED"},
    {0x040, "CLOSETABLES"},
    {0x080, "PYTHONINIT"},
    {0x100, "CREATETABLES"},
    {0x400, "OPENTABLES"},
    {0x800, "ACTIVETABLES"},
}};
