/* IDispatch, the late-bound automation interface of the binary contract,
 * declared for C11 and C++ (interface.h) with OLE Automation's layouts of
 * DISPPARAMS and EXCEPINFO. A member is found by dispatch identifier, or by
 * name through GetIDsOfNames, and called through Invoke.
 *
 * Ownership, as OLE Automation has it:
 * - the arguments in DISPPARAMS are the caller's and only borrowed, last
 *   argument first, the named ones (the value of a property put,
 *   DISPID_PROPERTYPUT) before the others;
 * - a by-reference argument (VT_BYREF with the type of what it points to:
 *   VT_BYREF | VT_I4 at a 32-bit integer, VT_BYREF | VT_VARIANT at a
 *   VARIANT, ...) points at storage of the caller's, of C types; a member
 *   that writes it frees what was there (a text, an array, a reference) and
 *   leaves there a value the caller owns;
 * - the result is made by the callee (VariantInit first, whatever comes)
 *   and cleared by the caller; nil when the caller wants none;
 * - a member that fails answers DISP_E_EXCEPTION and fills the EXCEPINFO,
 *   when one is given: its texts are new BSTRs that the caller frees, its
 *   scode the failure's code. Other failures answer their own code with the
 *   EXCEPINFO left empty.
 *
 * Type information is not offered on this platform: GetTypeInfoCount answers
 * 0 and GetTypeInfo DISP_E_BADINDEX with nil. */
#ifndef QAV_OLEAUT_DISPATCH_H
#define QAV_OLEAUT_DISPATCH_H

#include "platform/oleaut/oleauto.h"

typedef int32_t DISPID;

#ifdef __cplusplus
struct ITypeInfo;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
#else
typedef struct ITypeInfo ITypeInfo;
enum { DISPID_VALUE = 0, DISPID_UNKNOWN = -1, DISPID_PROPERTYPUT = -3 };
enum { DISPATCH_METHOD = 0x1, DISPATCH_PROPERTYGET = 0x2, DISPATCH_PROPERTYPUT = 0x4, DISPATCH_PROPERTYPUTREF = 0x8 };
#endif

/* The arguments of one Invoke. */
typedef struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

/* What a member that failed with DISP_E_EXCEPTION reports. A callee that
 * sets pfnDeferredFillIn leaves the rest to be filled by it: the caller
 * calls it before reading the texts. The members here fill everything at
 * once and leave it nil. */
typedef struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO* info);
  SCODE scode;
} EXCEPINFO;

/* 1: how many type descriptions the object offers (0 here).
 * 2: type description `index`; DISP_E_BADINDEX and nil here.
 * 3: fills `ids` with one identifier per name (UTF-16, NUL-terminated);
 *   DISP_E_UNKNOWNNAME when a name is unknown, its identifier then
 *   DISPID_UNKNOWN. `riid` is reserved: all zero.
 * 4: calls member `member` as `flags` says (DISPATCH_*); `riid` is reserved,
 *   `result`, `excepInfo` and `argErr` may be nil. */
#define IDispatch_SLOTS(M, M0, I)                                                                  \
  M(I, HRESULT, GetTypeInfoCount, (UINT * count))                                                  \
  M(I, HRESULT, GetTypeInfo, (UINT index, LCID lcid, ITypeInfo * *info))                           \
  M(I, HRESULT, GetIDsOfNames, (REFIID riid, OLECHAR * *names, UINT count, LCID lcid, DISPID * ids)) \
  M(I, HRESULT, Invoke,                                                                            \
    (DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS * params, VARIANT * result,       \
     EXCEPINFO * excepInfo, UINT * argErr))
#define IDispatch_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IDispatch_SLOTS(M, M0, I)
QAV_INTERFACE(IDispatch, IUnknown, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

#endif
