// New globally unique identifiers: random (version 4) GUIDs from the
// operating system's cryptographic random source.
#pragma once

#include "platform/com/guid.h"

// A fresh random GUID; EOSError when the system gives no random bytes.
GUID CreateGUID();
