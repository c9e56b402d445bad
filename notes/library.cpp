// The library's exports. Filled in with the module's class factories.
#include "platform/com/unknown.h"

extern "C" HRESULT DllCanUnloadNow() { return S_OK; }
