// The notes module's own interface: show the notes for a commodity code.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/widestring.h"

struct IQAVVorn : IUnknown {
  static constexpr GUID IID = GUID::Literal("{11D43FAB-048A-474A-A1C7-F450A7112AB1}");
  virtual HRESULT showcode(const WideString& code) = 0;
};
