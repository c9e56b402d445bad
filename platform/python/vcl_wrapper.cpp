#include "platform/python/vcl_wrapper.h"

#include "platform/python/python_api.h"
#include "platform/rtl/application.h"

namespace {

// A handle as the scripts see it: a non-negative integer.
PyObject* HandleValue(HWND handle) {
  return Py().PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(static_cast<std::uintptr_t>(handle)));
}

PyObject* GetHandle(PyObject*, void*) { return HandleValue(Application().Handle()); }

// The main window is asked of the host each time; a failure there becomes
// a Python RuntimeError rather than leaving through the interpreter.
PyObject* GetMainFormHandle(PyObject*, void*) {
  return CalledFromPython([] { return HandleValue(Application().MainFormHandle()); });
}

PyGetSetDef kApplicationMembers[] = {
    {"Handle", &GetHandle, nullptr, "The application object's window handle.", nullptr},
    {"MainFormHandle", &GetMainFormHandle, nullptr, "The host's main window handle (0 when it has none).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kApplicationSlots[] = {
    {Py_tp_getset, kApplicationMembers},
    {Py_tp_doc, const_cast<char*>("The application the scripts run in.")},
    {0, nullptr},
};

PyType_Spec kApplicationSpec = {
    "qav.TApplication", static_cast<int>(sizeof(PyObject)), 0, Py_TPFLAGS_DEFAULT, kApplicationSlots,
};

}  // namespace

void VclWrapper::Initialize() {
  if (!engine_) throw EInvalidOperation("The application wrapper has no engine");
  engine_->CheckPython();
  if (!module_) throw EInvalidOperation("The application wrapper has no script module");
  GilLock gil;
  OwnedRef type(Checked(Py().PyType_FromSpec(&kApplicationSpec)));
  module_->SetVar("Application", Checked(Py().PyObject_CallNoArgs(type.get())));
}
