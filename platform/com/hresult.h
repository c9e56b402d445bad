// Result codes of the COM-style object model: the HRESULT type, the tests for
// success and failure and the standard constants, as the binary contract
// declares them (platform/oleaut/interface.h), and the system's own codes.
#pragma once

#include <cstdint>

#include "platform/oleaut/interface.h"

constexpr HRESULT MakeHResult(std::uint32_t value) { return static_cast<HRESULT>(value); }

// The code with which an interface operation reports the silent abort (EAbort).
constexpr HRESULT SAFECALL_E_ABORT = MakeHResult(0xA0004004);
