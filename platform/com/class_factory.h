// IClassFactory: the object through which a server creates the objects of
// one class. A module hands it out from DllGetClassObject; the framework
// classes behind it (server, factories, class manager) are in
// platform/com/com_object.h.
#pragma once

#include "platform/com/unknown.h"

struct IClassFactory : IUnknown {
  static constexpr GUID IID = GUID::Literal("{00000001-0000-0000-C000-000000000046}");
  // A new object of the class, asked for `iid`. `outer` must be nil: the
  // classes here do not aggregate (CLASS_E_NOAGGREGATION).
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** obj) = 0;
  // Keeps the server loaded while locks are held, as live objects do.
  virtual HRESULT LockServer(bool lock) = 0;
};
