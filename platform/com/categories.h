/* Component categories through COM: the standard component category
 * manager's interfaces (ICatRegister, ICatInformation) and their
 * enumerators, with COM's identifiers, slot orders and layouts, declared
 * for C11 and C++ at once (platform/oleaut/interface.h).
 *
 * They never pass between a module and its host: each copy of the platform
 * (each module's, the host's) registers its own manager under
 * CLSID_StdComponentCategoriesMgr, in process, over that copy's registry
 * stand-in (platform/com/registry.h), so that code written against COM
 * creates it and asks it for ICatRegister or ICatInformation as it would on
 * a system with a registry. They are declared on the contract all the same,
 * so that every interface the platform's objects answer has one layout.
 *
 * Every operation answers a result code and no exception leaves one; a
 * failure answers a failure code (E_POINTER for a nil array or out-argument
 * that is needed, E_UNEXPECTED for anything else) with the reason as the
 * thread's error information. Enumerators and texts given back are new, for
 * the caller to release and to free. */
#ifndef QAV_COM_CATEGORIES_H
#define QAV_COM_CATEGORIES_H

#include "platform/com/registry.h"
#include "platform/oleaut/oleauto.h"

/* A registered category: its identifier, the locale of the description, and
 * the description, NUL-terminated within its 128 units (a longer one is cut
 * to 127). */
typedef struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  OLECHAR szDescription[128];
} CATEGORYINFO;

/* An enumerator over a snapshot of `Item`s, in COM's pattern:
 * 1: Next: up to `count` items into `items`, the number given in `*fetched`
 *    (which may be nil when `count` is 1): S_OK when all `count` were there,
 *    S_FALSE when fewer were.
 * 2: Skip: S_OK when `count` items were there to pass, S_FALSE when fewer.
 * 3: Reset: back to the first item; S_OK.
 * 4: Clone: a new enumerator at the same place. */
#define QAV_ENUMERATOR_SLOTS(M, M0, I, Item)                         \
  M(I, HRESULT, Next, (ULONG count, Item * items, ULONG * fetched))  \
  M(I, HRESULT, Skip, (ULONG count))                                 \
  M0(I, HRESULT, Reset)                                              \
  M(I, HRESULT, Clone, (I * *clone))

/* Identifiers: of classes or of categories. */
#define IEnumGUID_SLOTS(M, M0, I) QAV_ENUMERATOR_SLOTS(M, M0, I, GUID)
#define IEnumGUID_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IEnumGUID_SLOTS(M, M0, I)
QAV_INTERFACE(IEnumGUID, IUnknown, 0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

/* Category descriptions. */
#define IEnumCATEGORYINFO_SLOTS(M, M0, I) QAV_ENUMERATOR_SLOTS(M, M0, I, CATEGORYINFO)
#define IEnumCATEGORYINFO_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IEnumCATEGORYINFO_SLOTS(M, M0, I)
QAV_INTERFACE(IEnumCATEGORYINFO, IUnknown, 0x0002E011, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x46)

/* Enters categories and the categories of classes; each answers S_OK, and
 * E_POINTER for a nil array with a count above 0.
 * 1, 2: RegisterCategories (a category registered again takes the new
 *   description), UnRegisterCategories.
 * 3, 4: the categories a class implements.
 * 5, 6: the categories a class requires of its container. */
#define ICatRegister_SLOTS(M, M0, I)                                                        \
  M(I, HRESULT, RegisterCategories, (ULONG count, const CATEGORYINFO* categories))          \
  M(I, HRESULT, UnRegisterCategories, (ULONG count, const CATID* catids))                   \
  M(I, HRESULT, RegisterClassImplCategories, (REFCLSID clsid, ULONG count, const CATID* catids))   \
  M(I, HRESULT, UnRegisterClassImplCategories, (REFCLSID clsid, ULONG count, const CATID* catids)) \
  M(I, HRESULT, RegisterClassReqCategories, (REFCLSID clsid, ULONG count, const CATID* catids))    \
  M(I, HRESULT, UnRegisterClassReqCategories, (REFCLSID clsid, ULONG count, const CATID* catids))
#define ICatRegister_ALL(M, M0, I) IUnknown_ALL(M, M0, I) ICatRegister_SLOTS(M, M0, I)
QAV_INTERFACE(ICatRegister, IUnknown, 0x0002E012, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

/* Reads the categories. A count of (ULONG)-1 (kAllCategories) as the
 * implemented count takes every class whatever it implements; as the
 * required count, whatever the classes require.
 * 1: EnumCategories: every registered category, described in `lcid`.
 * 2: GetCategoryDesc: S_OK with the description as a new BSTR (COM gives a
 *   task-allocated text; this platform has one allocator of texts, the
 *   shared library's), CAT_E_CATIDNOEXIST with nil for a category that is
 *   not registered.
 * 3: EnumClassesOfCategories: the classes that implement every category of
 *   `implemented` and require none outside `required`, in order of entry.
 * 4: IsClassOfCategories: S_OK when the class is among those 3 lists, else
 *   S_FALSE.
 * 5, 6: the categories a class implements, and requires. */
#define ICatInformation_SLOTS(M, M0, I)                                                               \
  M(I, HRESULT, EnumCategories, (LCID lcid, IEnumCATEGORYINFO * *categories))                        \
  M(I, HRESULT, GetCategoryDesc, (REFGUID catid, LCID lcid, BSTR * description))                     \
  M(I, HRESULT, EnumClassesOfCategories,                                                              \
    (ULONG implementedCount, const CATID* implemented, ULONG requiredCount, const CATID* required,    \
     IEnumGUID** classes))                                                                            \
  M(I, HRESULT, IsClassOfCategories,                                                                  \
    (REFCLSID clsid, ULONG implementedCount, const CATID* implemented, ULONG requiredCount,           \
     const CATID* required))                                                                          \
  M(I, HRESULT, EnumImplCategoriesOfClass, (REFCLSID clsid, IEnumGUID * *categories))                \
  M(I, HRESULT, EnumReqCategoriesOfClass, (REFCLSID clsid, IEnumGUID * *categories))
#define ICatInformation_ALL(M, M0, I) IUnknown_ALL(M, M0, I) ICatInformation_SLOTS(M, M0, I)
QAV_INTERFACE(ICatInformation, IUnknown, 0x0002E013, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

#ifdef __cplusplus
constexpr CLSID CLSID_StdComponentCategoriesMgr = GUID::Literal("{0002E005-0000-0000-C000-000000000046}");

// The count that stands for every category (ICatInformation 3 and 4).
constexpr ULONG kAllCategories = 0xFFFFFFFF;
#endif

#endif
