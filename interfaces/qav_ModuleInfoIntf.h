/* Module information: what a module tells the host's update service about
 * itself, and the list of such objects. Declared for C and C++ at once
 * (platform/oleaut/interface.h); the method order is binding. Texts given
 * back are new BSTRs for the caller to free, interfaces given back are new
 * references for the caller to release. No operation lets an exception
 * leave: a failure answers as each says, with the reason as the thread's
 * error information. */
#ifndef QAV_INTERFACES_QAV_MODULEINFOINTF_H
#define QAV_INTERFACES_QAV_MODULEINFOINTF_H

#include "platform/oleaut/oleauto.h"

/* 1 to 3: the module's id, caption and version; nil (the empty text) when
 *   they cannot be had.
 * 4: GetUpdateDefault: whether the module is updated unless the user said
 *   otherwise; VARIANT_FALSE when it fails.
 * 5: GetAvailable: S_OK with whether the module can be had now.
 * 6: Check: S_OK when the module is sound; E_NOTIMPL from a plain object.
 * 7: Announce: passes `Param` to the host's catalogue entry unchanged. */
#define IModuleInfo_SLOTS(M, M0, I)                          \
  M0(I, BSTR, GetId)                                         \
  M0(I, BSTR, GetCaption)                                    \
  M0(I, BSTR, GetVersion)                                    \
  M0(I, VARIANT_BOOL, GetUpdateDefault)                      \
  M(I, HRESULT, GetAvailable, (VARIANT_BOOL * Value))        \
  M0(I, HRESULT, Check)                                      \
  M(I, HRESULT, Announce, (int32_t Param))
#define IModuleInfo_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IModuleInfo_SLOTS(M, M0, I)
QAV_INTERFACE(IModuleInfo, IUnknown, 0x154A0D10, 0x8597, 0x4C2F, 0x8F, 0x36, 0xF9, 0xEF, 0xD6, 0xA0, 0x3F, 0x71)

/* 1: the short form of a version text; nil when it fails. */
#define IShortVersion_SLOTS(M, M0, I) M(I, BSTR, ShortVersion, (BSTR Version))
#define IShortVersion_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IShortVersion_SLOTS(M, M0, I)
QAV_INTERFACE(IShortVersion, IUnknown, 0xE4C7EAA1, 0xC87C, 0x4124, 0x9D, 0xAC, 0xFC, 0xAC, 0xFA, 0xBE, 0x66, 0xED)

/* One Boolean state of a module; the four interfaces below name four states
 * of the same object. GetState answers VARIANT_FALSE when it fails; SetState
 * has no result, and a failure leaves only the error information. */
#define IModuleState_SLOTS(M, M0, I)      \
  M0(I, VARIANT_BOOL, GetState)           \
  M(I, void, SetState, (VARIANT_BOOL Value))
#define IModuleState_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IModuleState_SLOTS(M, M0, I)
QAV_INTERFACE(IModuleState, IUnknown, 0x5FA1223B, 0x6972, 0x4D3B, 0x85, 0x89, 0x63, 0x31, 0xFD, 0xE7, 0xD5, 0x72)

#define IUpdatable_SLOTS(M, M0, I)
#define IUpdatable_ALL(M, M0, I) IModuleState_ALL(M, M0, I)
QAV_INTERFACE(IUpdatable, IModuleState, 0x87A474DA, 0xD9FD, 0x476C, 0x86, 0xBD, 0xB2, 0x49, 0x1D, 0xBA, 0xFF, 0xF1)
#define IDownloadable_SLOTS(M, M0, I)
#define IDownloadable_ALL(M, M0, I) IModuleState_ALL(M, M0, I)
QAV_INTERFACE(IDownloadable, IModuleState, 0x24D257D2, 0x3A19, 0x4C00, 0xA6, 0x18, 0x5C, 0xF0, 0x11, 0x2B, 0x39, 0xD7)
#define IUpdateRequest_SLOTS(M, M0, I)
#define IUpdateRequest_ALL(M, M0, I) IModuleState_ALL(M, M0, I)
QAV_INTERFACE(IUpdateRequest, IModuleState, 0xA3017582, 0x01F4, 0x4F29, 0x86, 0x57, 0x84, 0x21, 0x89, 0x16, 0x03, 0x0A)
#define IInstallRequest_SLOTS(M, M0, I)
#define IInstallRequest_ALL(M, M0, I) IModuleState_ALL(M, M0, I)
QAV_INTERFACE(IInstallRequest, IModuleState, 0xEE23DBC4, 0x3879, 0x4C05, 0x95, 0xF8, 0x08, 0xEA, 0x9C, 0x85, 0xD3, 0xC1)

/* 1: S_OK with the next entry (a new reference), S_FALSE with nil at the
 * end; E_UNEXPECTED when it fails. */
#define IEnumInfo_SLOTS(M, M0, I) M(I, HRESULT, Next, (IModuleInfo * *Info))
#define IEnumInfo_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IEnumInfo_SLOTS(M, M0, I)
QAV_INTERFACE(IEnumInfo, IUnknown, 0x8026F6EC, 0x779F, 0x4CC5, 0xB2, 0x18, 0xFE, 0x8B, 0xE2, 0x57, 0xF2, 0x57)

/* A list of module information objects, one entry per module id.
 * 1, 2: Add, Remove: S_OK; a failure code when they fail.
 * 3: Find: S_OK with the entry (a new reference), S_FALSE with nil when
 *   there is none, a failure code with nil when it fails.
 * 4: Enumerate: S_OK with a new enumerator, S_FALSE with nil when the list
 *   is empty. */
#define IModuleList_SLOTS(M, M0, I)                        \
  M(I, HRESULT, Add, (IModuleInfo * Info))                 \
  M(I, HRESULT, Remove, (IUnknown * Item))                 \
  M(I, HRESULT, Find, (BSTR Id, IModuleInfo * *Info))      \
  M(I, HRESULT, Enumerate, (IEnumInfo * *Enum))
#define IModuleList_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IModuleList_SLOTS(M, M0, I)
QAV_INTERFACE(IModuleList, IUnknown, 0xC5478AF3, 0xB0ED, 0x404B, 0xBD, 0xD0, 0xFF, 0x0D, 0x67, 0x02, 0x69, 0xC1)

#endif
