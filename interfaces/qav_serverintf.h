/* The host's server interface and the host services a module reaches through
 * it. Declared for C and C++ at once (platform/oleaut/interface.h): operation
 * n of an interface is its n-th operation after IUnknown's. Texts passed in
 * are the caller's; texts given back are new BSTRs and interfaces given back
 * new references, both the caller's to free. No operation lets an exception
 * leave: a failure answers as the operation says, with the reason as the
 * thread's error information. */
#ifndef QAV_INTERFACES_QAV_SERVERINTF_H
#define QAV_INTERFACES_QAV_SERVERINTF_H

#include "interfaces/qav_ModuleInfoIntf.h"
#include "interfaces/qav_TLB.h"
#include "platform/oleaut/oleauto.h"

/* A window handle of the host's windowing system. */
typedef intptr_t HWND;

/* 1, 2: the folder of the host program and the host's display name; nil
 *   when they cannot be had.
 * 3: how many modules the host has loaded; 0 when it fails.
 * 4: the module object at `Index` (0-based); nil out of range or on failure.
 * 5: the loaded module object of a class; nil when not loaded.
 * 6: loads (or finds) the module of a class and hands it the server; nil
 *   when the host does not provide it, with the reason as error information.
 * 7: unloads the module of a class; S_FALSE when it was not loaded.
 * 8: fires an action name: calls every action registered under it, in
 *   registration order, with `P` (may be nil); the last failure code of an
 *   action, or S_OK.
 * 9: how many actions are registered under a name; 0 when it fails.
 * 10: removes one registration of an action; S_FALSE when there was none.
 * 11: registers an action under a name; the host keeps a reference. */
#define IQAVServer_SLOTS(M, M0, I)                                    \
  M0(I, BSTR, GetAppFolder)                                           \
  M0(I, BSTR, GetAppTitle)                                            \
  M0(I, int32_t, GetModuleCount)                                      \
  M(I, IUnknown*, GetModule, (int32_t Index))                         \
  M(I, IUnknown*, FindModule, (GUID CLSID))                           \
  M(I, IUnknown*, LoadModule, (GUID CLSID))                           \
  M(I, HRESULT, UnloadModule, (GUID CLSID))                           \
  M(I, HRESULT, FireAction, (BSTR Name, IUnknown * P))                \
  M(I, int32_t, GetActionCount, (BSTR Name))                          \
  M(I, HRESULT, UnregisterAction, (BSTR Name, IQAVAction * Action))   \
  M(I, HRESULT, RegisterAction, (BSTR Name, IQAVAction * Action))
#define IQAVServer_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVServer_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVServer, IUnknown, 0x90F3F42C, 0x0F88, 0x478D, 0xA2, 0x34, 0x10, 0x1D, 0x4F, 0x85, 0xF9, 0xCA)

/* Modules ask the server for these two and hold them; nothing calls them.
 * Each answers nil when it fails. */
#define IQAVHostServices_SLOTS(M, M0, I) M0(I, BSTR, GetHostVersion)
#define IQAVHostServices_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVHostServices_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVHostServices, IUnknown, 0x771650D0, 0xD420, 0x4F27, 0xB3, 0xA3, 0x47, 0x75, 0x97, 0x64, 0x73, 0xBC)
#define IQAVHostSession_SLOTS(M, M0, I) M0(I, BSTR, GetUserName)
#define IQAVHostSession_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVHostSession_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVHostSession, IUnknown, 0xBAA34728, 0xAE65, 0x45C9, 0xBA, 0x43, 0xBC, 0xDA, 0x21, 0xF8, 0x14, 0x38)

/* 1: keeps `LoadParam` and hands over the server; always S_OK.
 * 2: the kept parameter. */
#define IQAVModule2_SLOTS(M, M0, I)                                      \
  M(I, HRESULT, setServerParam, (IQAVServer * IServer, int32_t LoadParam)) \
  M0(I, int32_t, getServerParam)
#define IQAVModule2_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVModule2_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVModule2, IUnknown, 0xBB590C98, 0xDF26, 0x46EB, 0xBC, 0x8B, 0x2C, 0xAB, 0x7E, 0x73, 0x38, 0x20)

/* The host's settings, by section and key.
 * 1: the value, or `Default` when the key has none; nil when it fails.
 * 2: stores a value; a failure code when it cannot be kept.
 * 3: removes a value; S_FALSE when there was none. */
#define IQAVConfig_SLOTS(M, M0, I)                                    \
  M(I, BSTR, ReadSetting, (BSTR Section, BSTR Key, BSTR Default))     \
  M(I, HRESULT, WriteSetting, (BSTR Section, BSTR Key, BSTR Value))   \
  M(I, HRESULT, DeleteSetting, (BSTR Section, BSTR Key))
#define IQAVConfig_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVConfig_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVConfig, IUnknown, 0xAA93DA50, 0x5AC7, 0x424E, 0x9C, 0x16, 0x24, 0xD8, 0xB5, 0xF3, 0x54, 0x68)

/* 1: shows a text in the host's status line.
 * 2: the host's application window; 0 when it has none. */
#define IHostWindow_SLOTS(M, M0, I)            \
  M(I, HRESULT, SetStatusText, (BSTR Text))    \
  M0(I, HWND, GetAppWnd)
#define IHostWindow_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IHostWindow_SLOTS(M, M0, I)
QAV_INTERFACE(IHostWindow, IUnknown, 0xF3AA9D72, 0x3DDE, 0x45CE, 0xA5, 0xB7, 0x78, 0x22, 0xA5, 0xC2, 0x03, 0x2F)

/* 1: the host's main window; 0 when it has none. */
#define IHostMainForm_SLOTS(M, M0, I) M0(I, HWND, GetMainFormWnd)
#define IHostMainForm_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IHostMainForm_SLOTS(M, M0, I)
QAV_INTERFACE(IHostMainForm, IUnknown, 0x9E0F1B94, 0xBD5F, 0x44AC, 0x8E, 0x81, 0xC4, 0xA2, 0xB5, 0xA6, 0x28, 0xC8)

/* 1 to 3: an information message for the user, a warning, an error; the
 * text is shown as given. */
#define IErrorReport_SLOTS(M, M0, I)             \
  M(I, HRESULT, ReportMessage, (BSTR Message))   \
  M(I, HRESULT, ReportWarning, (BSTR Message))   \
  M(I, HRESULT, ReportError, (BSTR Message))
#define IErrorReport_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IErrorReport_SLOTS(M, M0, I)
QAV_INTERFACE(IErrorReport, IUnknown, 0x175A4DB2, 0xE14E, 0x42A5, 0x92, 0x33, 0x87, 0xD2, 0xED, 0xBD, 0x47, 0xA4)

/* The object a host passes with a fired action to exchange its result;
 * GetResult answers E_POINTER for a nil `Value`. */
#define IActionResult_SLOTS(M, M0, I)            \
  M(I, HRESULT, GetResult, (int32_t * Value))    \
  M(I, HRESULT, SetResult, (int32_t Value))
#define IActionResult_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IActionResult_SLOTS(M, M0, I)
QAV_INTERFACE(IActionResult, IUnknown, 0x29D7CFFE, 0xEBD9, 0x4783, 0xAD, 0x36, 0x4B, 0x7F, 0x93, 0x84, 0x90, 0x53)

/* The host's registry of module information objects (its update service).
 * 1: takes a reference to the information object; E_POINTER for nil.
 * 2: drops it again; S_FALSE when it was not registered.
 * 3, 4: the registered objects, in order of registration; 0 and nil when
 *   they fail, nil out of range. */
#define IModuleRegistry_SLOTS(M, M0, I)                         \
  M(I, HRESULT, RegisterModuleInfo, (IModuleInfo * Info))       \
  M(I, HRESULT, UnregisterModuleInfo, (IModuleInfo * Info))     \
  M0(I, int32_t, GetModuleInfoCount)                            \
  M(I, IModuleInfo*, GetModuleInfo, (int32_t Index))
#define IModuleRegistry_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IModuleRegistry_SLOTS(M, M0, I)
QAV_INTERFACE(IModuleRegistry, IUnknown, 0x68A7125A, 0x8B1E, 0x4253, 0x88, 0x65, 0x1E, 0x1A, 0x36, 0x75, 0xBE, 0xCF)

/* An entry of the host's update catalogue.
 * 1: the module announces itself with its caption. */
#define IModuleEntry_SLOTS(M, M0, I) M(I, HRESULT, Accept, (BSTR Caption, int32_t Param))
#define IModuleEntry_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IModuleEntry_SLOTS(M, M0, I)
QAV_INTERFACE(IModuleEntry, IUnknown, 0x3A2754AB, 0x16CB, 0x45D9, 0x83, 0xB4, 0x20, 0xEA, 0xD7, 0xDD, 0x74, 0x45)

/* 1: the catalogue entry of a module id; S_OK with the entry (a new
 * reference), S_FALSE with nil without. */
#define IModuleEntryLookup_SLOTS(M, M0, I) M(I, HRESULT, FindEntry, (BSTR Id, IModuleEntry * *Entry))
#define IModuleEntryLookup_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IModuleEntryLookup_SLOTS(M, M0, I)
QAV_INTERFACE(IModuleEntryLookup, IUnknown, 0xB3D13298, 0x8073, 0x4D2E, 0xA4, 0xE5, 0x1D, 0x90, 0x50, 0x42, 0xC8, 0xED)

#endif
