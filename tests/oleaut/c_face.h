// What the C face of the contract's headers looks like from C: the C
// translation unit c_face.c fills these, and the tests compare them with the
// C++ face.
#pragma once

#include <stddef.h>

#include "platform/oleaut/oleauto.h"

QAV_BEGIN_C

struct CLayout {
  size_t guidSize;
  size_t variantSize;
  size_t variantVt;
  size_t variantValue;
  size_t variantDecimal;
  size_t safeArraySize;
  size_t safeArrayData;
  size_t safeArrayBounds;
  size_t boundSize;
  size_t variantBoolSize;
  size_t olecharSize;
  size_t unknownSlots;
  size_t errorInfoGetHelpContextSlot;
  size_t createErrorInfoSetHelpContextSlot;
  size_t supportErrorInfoSlot;
};
extern const struct CLayout kCLayout;

// A counted object written in C; `*released` counts its destructions.
IUnknown* NewCObject(ULONG* released);
// Records `description` as the thread's error information through the C
// face, for ISupportErrorInfo, and answers E_FAIL as a failing operation would.
HRESULT CDescribeFailure(const OLECHAR* description);

QAV_END_C
