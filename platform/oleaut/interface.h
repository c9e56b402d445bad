/* The plain binary contract between a module and its host: the C types that
 * a slot may take and give, the result codes, and the macros that declare an
 * interface once for both faces, C11 and C++.
 *
 * An interface is described by two lists of its operations in slot order:
 *
 *   #define IFoo_SLOTS(M, M0, I)                 the operations IFoo adds
 *     M(I, HRESULT, Bar, (BSTR text, LONG* n))  an operation with arguments
 *     M0(I, ULONG, Baz)                         an operation without
 *   #define IFoo_ALL(M, M0, I) IBase_ALL(M, M0, I) IFoo_SLOTS(M, M0, I)
 *   QAV_INTERFACE(IFoo, IBase, 0x..., 0x..., 0x..., 0x.., ...)
 *
 * The C++ face is a struct of pure virtual member functions derived from the
 * base (slot n of the vtable is operation n), with the identifier as
 * `IFoo::IID`; the C face is a struct whose first member points to a table of
 * function pointers, every slot taking the object as `This` first, with the
 * identifier as `IID_IFoo`. Both come from the same lists, so they cannot
 * drift; tests compare every slot's position in the two faces.
 *
 * GUIDs pass by reference as REFGUID (`const GUID&` in C++, `const GUID*` in
 * C: the same at the machine level) and by value where an operation says so.
 */
#ifndef QAV_OLEAUT_INTERFACE_H
#define QAV_OLEAUT_INTERFACE_H

#ifdef __cplusplus
#include <cstdint>

#include "platform/com/guid.h"
#else
#include <stdint.h>

/* The 16-byte identifier of classes and interfaces; the C++ face (with its
 * text form and comparisons) is platform/com/guid.h, of the same layout. */
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#endif

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
/* A locale identifier (IDispatch, the category manager). */
typedef uint32_t LCID;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
/* The 32-bit Boolean of the object model's own operations (LockServer). */
typedef int32_t BOOL;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
#else
typedef const GUID* REFGUID;
typedef const GUID* REFIID;
typedef const GUID* REFCLSID;
#endif

/* The result codes the system uses, as (name, value). */
#define QAV_RESULT_CODES(X)                     \
  X(S_OK, 0x00000000)                           \
  X(S_FALSE, 0x00000001)                        \
  X(E_NOTIMPL, 0x80004001)                      \
  X(E_NOINTERFACE, 0x80004002)                  \
  X(E_POINTER, 0x80004003)                      \
  X(E_ABORT, 0x80004004)                        \
  X(E_FAIL, 0x80004005)                         \
  X(E_UNEXPECTED, 0x8000FFFF)                   \
  X(E_ACCESSDENIED, 0x80070005)                 \
  X(E_OUTOFMEMORY, 0x8007000E)                  \
  X(E_INVALIDARG, 0x80070057)                   \
  X(CLASS_E_NOAGGREGATION, 0x80040110)          \
  X(CLASS_E_CLASSNOTAVAILABLE, 0x80040111)      \
  X(CAT_E_CATIDNOEXIST, 0x80040160)             \
  X(REGDB_E_CLASSNOTREG, 0x80040154)            \
  X(CO_E_CLASSSTRING, 0x800401F3)               \
  X(CO_E_NOTINITIALIZED, 0x800401F0)            \
  X(CO_E_SERVER_EXEC_FAILURE, 0x80080005)       \
  X(DISP_E_UNKNOWNINTERFACE, 0x80020001)        \
  X(DISP_E_MEMBERNOTFOUND, 0x80020003)          \
  X(DISP_E_PARAMNOTFOUND, 0x80020004)           \
  X(DISP_E_TYPEMISMATCH, 0x80020005)            \
  X(DISP_E_UNKNOWNNAME, 0x80020006)             \
  X(DISP_E_NONAMEDARGS, 0x80020007)             \
  X(DISP_E_BADVARTYPE, 0x80020008)              \
  X(DISP_E_EXCEPTION, 0x80020009)               \
  X(DISP_E_OVERFLOW, 0x8002000A)                \
  X(DISP_E_BADINDEX, 0x8002000B)                \
  X(DISP_E_ARRAYISLOCKED, 0x8002000D)           \
  X(DISP_E_BADPARAMCOUNT, 0x8002000E)           \
  X(STG_E_INVALIDFUNCTION, 0x80030001)          \
  X(STG_E_INVALIDPOINTER, 0x80030009)           \
  X(STG_E_LOCKVIOLATION, 0x80030021)            \
  X(STG_E_INVALIDPARAMETER, 0x80030057)         \
  X(STG_E_MEDIUMFULL, 0x80030070)               \
  X(STG_E_INVALIDFLAG, 0x800300FF)

#ifdef __cplusplus
#define QAV_RESULT_CODE(name, value) constexpr HRESULT name = static_cast<HRESULT>(value##u);
QAV_RESULT_CODES(QAV_RESULT_CODE)
#undef QAV_RESULT_CODE
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
#else
#define QAV_RESULT_CODE(name, value) name = (HRESULT)value##u,
enum { QAV_RESULT_CODES(QAV_RESULT_CODE) };
#undef QAV_RESULT_CODE
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)
#endif

/* Functions of the shared run-time library are exported from it and seen as
 * C functions from both faces. */
#ifdef __cplusplus
#define QAV_EXTERN_C extern "C"
#define QAV_BEGIN_C extern "C" {
#define QAV_END_C }
#else
#define QAV_EXTERN_C
#define QAV_BEGIN_C
#define QAV_END_C
#endif
#define QAV_OLEAUT_API QAV_EXTERN_C __attribute__((visibility("default")))

#define QAV_UNPAREN(...) __VA_ARGS__

#ifdef __cplusplus
#define QAV_CXX_SLOT(I, ret, name, args) virtual ret name args = 0;
#define QAV_CXX_SLOT0(I, ret, name) virtual ret name() = 0;
/* The identifier as written in the interface's declaration. */
#define QAV_IID_VALUE(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  GUID { d1, d2, d3, { b0, b1, b2, b3, b4, b5, b6, b7 } }
#define QAV_INTERFACE(I, Base, ...)                                  \
  struct I : Base {                                                  \
    static constexpr GUID IID = QAV_IID_VALUE(__VA_ARGS__);          \
    I##_SLOTS(QAV_CXX_SLOT, QAV_CXX_SLOT0, I)                        \
                                                                     \
   protected:                                                        \
    ~I() = default;                                                  \
  };
/* IUnknown has no base. */
#define QAV_ROOT_INTERFACE(I, ...)                                   \
  struct I {                                                         \
    static constexpr GUID IID = QAV_IID_VALUE(__VA_ARGS__);          \
    I##_SLOTS(QAV_CXX_SLOT, QAV_CXX_SLOT0, I)                        \
                                                                     \
   protected:                                                        \
    ~I() = default;                                                  \
  };
#else
#define QAV_C_SLOT(I, ret, name, args) ret (*name)(I* This, QAV_UNPAREN args);
#define QAV_C_SLOT0(I, ret, name) ret (*name)(I* This);
#define QAV_INTERFACE(I, Base, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)          \
  typedef struct I I;                                                              \
  typedef struct I##Vtbl {                                                         \
    I##_ALL(QAV_C_SLOT, QAV_C_SLOT0, I)                                            \
  } I##Vtbl;                                                                       \
  struct I {                                                                       \
    const I##Vtbl* lpVtbl;                                                         \
  };                                                                               \
  static const IID IID_##I = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
#define QAV_ROOT_INTERFACE(I, ...) QAV_INTERFACE(I, , __VA_ARGS__)
#endif

/* The root of every interface: identity by QueryInterface, lifetime by
 * reference counting. QueryInterface answers S_OK with a new reference in
 * `*obj`, or E_NOINTERFACE with nil. */
#define IUnknown_SLOTS(M, M0, I)                          \
  M(I, HRESULT, QueryInterface, (REFIID iid, void** obj)) \
  M0(I, ULONG, AddRef)                                    \
  M0(I, ULONG, Release)
#define IUnknown_ALL(M, M0, I) IUnknown_SLOTS(M, M0, I)
QAV_ROOT_INTERFACE(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

/* The object through which a module creates the objects of one class.
 * CreateInstance answers a new object asked for `iid`; `outer` must be nil
 * (CLASS_E_NOAGGREGATION: nothing here aggregates). LockServer keeps the
 * module loaded while locks are held, as live objects do. */
#define IClassFactory_SLOTS(M, M0, I)                                    \
  M(I, HRESULT, CreateInstance, (IUnknown * outer, REFIID iid, void** obj)) \
  M(I, HRESULT, LockServer, (BOOL lock))
#define IClassFactory_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IClassFactory_SLOTS(M, M0, I)
QAV_INTERFACE(IClassFactory, IUnknown, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

#endif
