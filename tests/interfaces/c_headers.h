// Every header of the binary contract (the platform's own interfaces declared
// on it included), and the slot of every operation as
// the C face places it (filled by c_headers.c, compiled as C11), for the test
// that compares it with the C++ face.
#pragma once

#include <stddef.h>

#include "interfaces/module_exports.h"
#include "interfaces/qav_ModuleInfoIntf.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_serverintf.h"
#include "interfaces/qav_autoloadintf.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "interfaces/qav_tnved.h"
#include "platform/com/categories.h"
#include "platform/com/registry.h"
#include "platform/db/appserver_intf.h"
#include "platform/oleaut/dispatch.h"
#include "platform/oleaut/interface.h"
#include "platform/oleaut/istream.h"
#include "platform/oleaut/oleauto.h"

// The interfaces declared for both faces, as X(interface).
#define QAV_CONTRACT_INTERFACES(X) \
  X(IUnknown)                      \
  X(IClassFactory)                 \
  X(IErrorInfo)                    \
  X(ICreateErrorInfo)              \
  X(ISupportErrorInfo)             \
  X(ISequentialStream)             \
  X(IDispatch)                     \
  X(IAppServer)                    \
  X(IStream)                       \
  X(IQAVModule)                    \
  X(IQAVAction)                    \
  X(IQAVAutoloader)                \
  X(IQAVVorn)                      \
  X(IModuleInfo)                   \
  X(IShortVersion)                 \
  X(IModuleState)                  \
  X(IUpdatable)                    \
  X(IDownloadable)                 \
  X(IUpdateRequest)                \
  X(IInstallRequest)               \
  X(IEnumInfo)                     \
  X(IModuleList)                   \
  X(IQAVServer)                    \
  X(IQAVHostServices)              \
  X(IQAVHostSession)               \
  X(IQAVModule2)                   \
  X(IQAVConfig)                    \
  X(IHostWindow)                   \
  X(IHostMainForm)                 \
  X(IErrorReport)                  \
  X(IActionResult)                 \
  X(IModuleRegistry)               \
  X(IModuleEntry)                  \
  X(IModuleEntryLookup)            \
  X(IQAVServer2)                   \
  X(IQAVTableList)                 \
  X(IQAVAliasList)                 \
  X(IQAVDBConfig)                  \
  X(IDBDriver2)                    \
  X(IDBManager2)                   \
  X(IQAVDialog)                    \
  X(IQAVDialogs)                   \
  X(IQAVUpdateType)                \
  X(IQAVTableType)                 \
  X(IQAVTableinfo)                 \
  X(IQAVParam)                     \
  X(IQAVBlobParam)                 \
  X(IQAVParams)                    \
  X(IQAVField)                     \
  X(IQAVAutoincField)              \
  X(IQAVIndex)                     \
  X(IQAVDataset)                   \
  X(IQAVAlias)                     \
  X(IQAVPdoxUpdateTable)           \
  X(IEnumGUID)                     \
  X(IEnumCATEGORYINFO)             \
  X(ICatRegister)                  \
  X(ICatInformation)               \
  X(IRemoteActivator)

QAV_BEGIN_C

struct CSlot {
  const char* interfaceName;
  const char* operation;
  size_t slot;
};
// Ends with an entry whose names are nil.
extern const struct CSlot kCSlots[];

// The layouts of Invoke's blocks as the C face sees them: sizes and offsets.
struct CDispatchLayout {
  size_t dispParams, rgvarg, rgdispidNamedArgs, cArgs, cNamedArgs;
  size_t excepInfo, wCode, wReserved, bstrSource, bstrDescription, bstrHelpFile, dwHelpContext, pvReserved,
      pfnDeferredFillIn, scode;
};
extern const struct CDispatchLayout kCDispatchLayout;

QAV_END_C
