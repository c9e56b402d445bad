// IClassFactory: the object through which a server creates the objects of
// one class, declared with the contract's other core interfaces in
// platform/oleaut/interface.h. A module hands it out from DllGetClassObject;
// the framework classes behind it (server, factories, class manager) are in
// platform/com/com_object.h.
#pragma once

#include "platform/com/unknown.h"
