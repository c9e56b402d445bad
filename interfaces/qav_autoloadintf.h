/* The autoloader: an object through which the host has a module load itself.
 * Declared for C and C++ at once (platform/oleaut/interface.h). */
#ifndef QAV_INTERFACES_QAV_AUTOLOADINTF_H
#define QAV_INTERFACES_QAV_AUTOLOADINTF_H

#include "platform/oleaut/interface.h"

#ifdef __cplusplus
struct IQAVServer;
#else
typedef struct IQAVServer IQAVServer;
#endif

/* 1: LoadModules: S_OK when the module was loaded; E_FAIL otherwise, with the
 * reason as the thread's error information when one was raised. */
#define IQAVAutoloader_SLOTS(M, M0, I) M(I, HRESULT, LoadModules, (IQAVServer * IServer))
#define IQAVAutoloader_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IQAVAutoloader_SLOTS(M, M0, I)
QAV_INTERFACE(IQAVAutoloader, IUnknown, 0x767A2BB9, 0x42BD, 0x48EE, 0xA8, 0x57, 0xA6, 0xDC, 0xE7, 0xF5, 0x9B, 0xE4)

#endif
