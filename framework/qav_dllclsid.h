// How a host learns the classes of a module library without a system
// registry: the module lists the class identifiers of its factories.
#pragma once

#include <cstdint>

#include "platform/com/com_object.h"

// Writes the class identifiers of `server`'s factories, in the class
// manager's order (most recent first), into the caller's array and their
// number into Count. A nil array yields Count 0. Always S_OK.
HRESULT GetModuleCLSIDsOf(TComServer& server, GUID* CLSIDs, std::int32_t* Count);
