/* The shared run-time library of the binary contract (libqavoleaut): texts
 * (BSTR), variants (VARIANT), arrays (SAFEARRAY) and the thread's error
 * information, with OLE Automation's names, layouts and meanings. It is the
 * only library a module and its host share; everything in it is C, so a host
 * in any language can allocate and free what crosses a slot.
 *
 * Ownership, as OLE Automation has it: a text, variant or array passed in is
 * owned by the caller and only borrowed; one given back (a result or an out
 * argument) is made by the callee and freed by the caller.
 */
#ifndef QAV_OLEAUT_OLEAUTO_H
#define QAV_OLEAUT_OLEAUTO_H

#include "platform/oleaut/interface.h"

#ifdef __cplusplus
#include <cstddef>
typedef char16_t OLECHAR;
#else
#include <stddef.h>
#include <uchar.h>
typedef char16_t OLECHAR;
#endif

/* A text: UTF-16 code units, preceded by their length in bytes (32 bits) and
 * followed by a NUL unit; the pointer is to the first unit. Nil is the empty
 * text. */
typedef OLECHAR* BSTR;

/* The automation's Boolean: VARIANT_TRUE (-1) is written for true; any
 * non-zero value reads as true. */
typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef uint16_t VARTYPE;
typedef double DATE;
typedef float FLOAT;
typedef double DOUBLE;
typedef char CHAR;
/* Currency: a count of ten-thousandths. */
typedef union CY {
  struct {
    uint32_t Lo;
    int32_t Hi;
  } s;
  int64_t int64;
} CY;
typedef struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
} DECIMAL;

/* OLE's type codes of a variant; VT_ARRAY and VT_BYREF combine with them. */
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF
};

typedef struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

/* An array with its bounds. rgsabound[0] bounds the first (left-most)
 * dimension; elements lie with the first dimension's index varying fastest.
 * The element type of an array made here is kept before the descriptor
 * (FADF_HAVEVARTYPE) and read by SafeArrayGetVartype. */
typedef struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

enum {
  FADF_AUTO = 0x0001,
  FADF_STATIC = 0x0002,
  FADF_EMBEDDED = 0x0004,
  FADF_FIXEDSIZE = 0x0010,
  FADF_RECORD = 0x0020,
  FADF_HAVEIID = 0x0040,
  FADF_HAVEVARTYPE = 0x0080,
  FADF_BSTR = 0x0100,
  FADF_UNKNOWN = 0x0200,
  FADF_DISPATCH = 0x0400,
  FADF_VARIANT = 0x0800
};

#ifdef __cplusplus
struct IDispatch;
#else
typedef struct IDispatch IDispatch;
#endif

/* A variant: the type code, three reserved words and the value, 24 bytes on
 * a 64-bit machine (16 on a 32-bit one). */
typedef struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        struct VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        /* A record's two pointers: records do not cross here, but they give
         * the value its size. */
        struct {
          void* pvRecord;
          void* pRecInfo;
        } record;
      };
    };
    DECIMAL decVal;
  };
} VARIANT;
typedef VARIANT VARIANTARG;

/* The error information of a failed operation. Texts are given as new BSTRs
 * that the caller frees. */
#define IErrorInfo_SLOTS(M, M0, I)                    \
  M(I, HRESULT, GetGUID, (GUID * guid))               \
  M(I, HRESULT, GetSource, (BSTR * source))           \
  M(I, HRESULT, GetDescription, (BSTR * description)) \
  M(I, HRESULT, GetHelpFile, (BSTR * helpFile))       \
  M(I, HRESULT, GetHelpContext, (DWORD * helpContext))
#define IErrorInfo_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IErrorInfo_SLOTS(M, M0, I)
QAV_INTERFACE(IErrorInfo, IUnknown, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)

/* Fills an error object; texts are copied. */
#define ICreateErrorInfo_SLOTS(M, M0, I)                     \
  M(I, HRESULT, SetGUID, (REFGUID guid))                     \
  M(I, HRESULT, SetSource, (const OLECHAR* source))          \
  M(I, HRESULT, SetDescription, (const OLECHAR* description)) \
  M(I, HRESULT, SetHelpFile, (const OLECHAR* helpFile))      \
  M(I, HRESULT, SetHelpContext, (DWORD helpContext))
#define ICreateErrorInfo_ALL(M, M0, I) IUnknown_ALL(M, M0, I) ICreateErrorInfo_SLOTS(M, M0, I)
QAV_INTERFACE(ICreateErrorInfo, IUnknown, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)

/* S_OK when failures of interface `iid` leave error information, else S_FALSE. */
#define ISupportErrorInfo_SLOTS(M, M0, I) M(I, HRESULT, InterfaceSupportsErrorInfo, (REFIID iid))
#define ISupportErrorInfo_ALL(M, M0, I) IUnknown_ALL(M, M0, I) ISupportErrorInfo_SLOTS(M, M0, I)
QAV_INTERFACE(ISupportErrorInfo, IUnknown, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19)

/* Texts. Each Alloc answers nil when memory runs out. */
/* A copy of the NUL-terminated `text`; nil for nil. */
QAV_OLEAUT_API BSTR SysAllocString(const OLECHAR* text);
/* `length` units copied from `text` (left unset when `text` is nil), then a NUL. */
QAV_OLEAUT_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/* `length` bytes copied from `bytes` (unset when nil), then a NUL unit. */
QAV_OLEAUT_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
/* Replaces `*text` with a copy of `source`; 0 (leaving `*text`) when memory runs out. */
QAV_OLEAUT_API INT SysReAllocString(BSTR* text, const OLECHAR* source);
QAV_OLEAUT_API INT SysReAllocStringLen(BSTR* text, const OLECHAR* source, UINT length);
/* Frees a text; nil is allowed. */
QAV_OLEAUT_API void SysFreeString(BSTR text);
/* The length in units, and in bytes; 0 for nil. */
QAV_OLEAUT_API UINT SysStringLen(BSTR text);
QAV_OLEAUT_API UINT SysStringByteLen(BSTR text);

/* Variants. */
/* Makes `v` VT_EMPTY without looking at what it held. */
QAV_OLEAUT_API void VariantInit(VARIANTARG* v);
/* Frees what `v` owns (a text, an array, a reference) and makes it VT_EMPTY;
 * DISP_E_BADVARTYPE for a type code it does not know, leaving `v` alone. */
QAV_OLEAUT_API HRESULT VariantClear(VARIANTARG* v);
/* Clears `dest` and makes it a copy of `source`: texts and arrays copied,
 * interfaces shared with a new reference, by-reference values copied as the
 * reference. `dest` may be `source`. */
QAV_OLEAUT_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
/* As VariantCopy, but a by-reference `source` gives a copy of the value it
 * refers to. */
QAV_OLEAUT_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source);

/* Arrays. Elements of VT_BSTR, VT_VARIANT, VT_UNKNOWN and VT_DISPATCH arrays
 * are owned by the array: destroying it frees them, copying copies them. */
/* A new array of `dims` dimensions, elements zero (VT_EMPTY for variants). */
QAV_OLEAUT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
/* A new one-dimensional array of `count` elements from `low`. */
QAV_OLEAUT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG low, ULONG count);
/* An array made in two steps, for a writer that fills every element itself:
 * a descriptor of `dims` dimensions of `vt` without elements (its bounds
 * zero, for the caller to set in rgsabound), then the elements for those
 * bounds. The elements of a type the array owns (texts, interfaces,
 * variants) start zero; the others are left unset, for the caller to write.
 * E_INVALIDARG for a type no array holds; SafeArrayAllocData answers
 * E_UNEXPECTED when the array has its elements already. */
QAV_OLEAUT_API HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** array);
QAV_OLEAUT_API HRESULT SafeArrayAllocData(SAFEARRAY* array);
/* Frees the array, its elements and what they own (a descriptor without
 * elements too); DISP_E_ARRAYISLOCKED while locked; nil is allowed. */
QAV_OLEAUT_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
QAV_OLEAUT_API HRESULT SafeArrayLock(SAFEARRAY* array);
/* E_UNEXPECTED when not locked. */
QAV_OLEAUT_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
/* Locks the array and gives its elements. */
QAV_OLEAUT_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
QAV_OLEAUT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
QAV_OLEAUT_API UINT SafeArrayGetDim(SAFEARRAY* array);
QAV_OLEAUT_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
/* Bounds of dimension `dim` (from 1); DISP_E_BADINDEX outside. */
QAV_OLEAUT_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
QAV_OLEAUT_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
QAV_OLEAUT_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
/* The element at `indices` (one per dimension, first dimension first);
 * DISP_E_BADINDEX outside the bounds. */
QAV_OLEAUT_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element);
/* Copies the element out (a new text, a new reference, a variant copy). */
QAV_OLEAUT_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
/* Stores a copy of `value`: for VT_BSTR a BSTR, for VT_UNKNOWN and
 * VT_DISPATCH an interface pointer, for VT_VARIANT a VARIANT*. */
QAV_OLEAUT_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
/* A copy of the whole array, its owned elements copied. */
QAV_OLEAUT_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
/* Changes the count and low bound of the last dimension, keeping the
 * elements that remain (freed when they go); DISP_E_ARRAYISLOCKED while
 * locked. */
QAV_OLEAUT_API HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* bound);

/* The calling thread's error information. */
/* A new, empty error object answering ICreateErrorInfo and IErrorInfo. */
QAV_OLEAUT_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
/* Replaces the thread's error information with `info` (nil clears it);
 * `reserved` must be 0. */
QAV_OLEAUT_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
/* Hands the thread's error information to the caller and clears it: S_OK
 * with the object, S_FALSE with nil when there is none. */
QAV_OLEAUT_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

#ifdef QAV_OLEAUT_COUNTING
/* Test builds only: how many texts, arrays and error objects are alive, so
 * that a test can check that both sides of a boundary freed what they got. */
enum QavOleAutKind { QAV_LIVE_BSTR = 0, QAV_LIVE_SAFEARRAY = 1, QAV_LIVE_ERRORINFO = 2 };
QAV_OLEAUT_API LONGLONG QavOleAutLiveCount(enum QavOleAutKind kind);
#endif

#endif
