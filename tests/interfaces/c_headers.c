/* Compiled by the C compiler: every header of the binary contract must be C11,
 * and each operation's slot is read from the C face's table of slots. */
#include "tests/interfaces/c_headers.h"

#define C_SLOT(I, ret, name, args) {#I, #name, offsetof(I##Vtbl, name) / sizeof(void*)},
#define C_SLOT0(I, ret, name) C_SLOT(I, ret, name, ())
#define C_SLOTS_OF(I) I##_ALL(C_SLOT, C_SLOT0, I)

const struct CSlot kCSlots[] = {QAV_CONTRACT_INTERFACES(C_SLOTS_OF){NULL, NULL, 0}};

#define DP(field) offsetof(DISPPARAMS, field)
#define EI(field) offsetof(EXCEPINFO, field)
const struct CDispatchLayout kCDispatchLayout = {
    sizeof(DISPPARAMS), DP(rgvarg),     DP(rgdispidNamedArgs), DP(cArgs),         DP(cNamedArgs),
    sizeof(EXCEPINFO),  EI(wCode),      EI(wReserved),         EI(bstrSource),    EI(bstrDescription),
    EI(bstrHelpFile),   EI(dwHelpContext), EI(pvReserved),     EI(pfnDeferredFillIn), EI(scode),
};
