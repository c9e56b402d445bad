/* Interfaces a module implements for the host: the module object itself and
 * the action objects through which the host informs modules of its events.
 * Declared for C and C++ at once (platform/oleaut/interface.h); every slot
 * answers through the boundary guard, so no exception leaves it. */
#ifndef QAV_INTERFACES_QAV_TLB_H
#define QAV_INTERFACES_QAV_TLB_H

#include "platform/oleaut/interface.h"

#ifdef __cplusplus
struct IQAVServer;
#else
typedef struct IQAVServer IQAVServer;
#endif

/* A module object created through the module's class factory. The name and
 * version buffers are owned by the caller and hold 8-bit text in the ANSI
 * code page; no capacity is passed, so the caller supplies a buffer long
 * enough (256 bytes hold any name and version here).
 *   1, 2: getModuleName, getModuleVersion: S_OK; E_POINTER for a nil buffer.
 *   3: setServer hands the module the host's server and answers the
 *      module's initialisation result; a failure answers a failure code with
 *      the reason as the thread's error information.
 *   4: getIndex: the module's position in the host's list; never fails. */
#define IQAVModule_SLOTS(M, M0, I)                           \
  M(I, HRESULT, getModuleName, (char* module_name))          \
  M(I, HRESULT, getModuleVersion, (char* module_version))    \
  M(I, HRESULT, setServer, (IQAVServer * IServer))           \
  M0(I, int32_t, getIndex)
#define IQAVModule_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVModule_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVModule, IUnknown, 0x4D8C33B3, 0x1142, 0x45F6, 0xA9, 0xEA, 0xB2, 0x50, 0xFC, 0x90, 0x39, 0x89)

/* A named host action: the host calls DoAction when it fires the name. `P`
 * may carry an IActionResult through which the outcome is exchanged. A
 * failure answers a failure code with the reason as error information. */
#define IQAVAction_SLOTS(M, M0, I) M(I, HRESULT, DoAction, (IUnknown * P))
#define IQAVAction_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVAction_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVAction, IUnknown, 0x246E7A18, 0x429A, 0x4028, 0x82, 0x80, 0xD2, 0x63, 0xDF, 0x50, 0x87, 0x8E)

#endif
