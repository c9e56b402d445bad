/* The registry stand-in and object creation.
 *
 * There is no system registry on this platform; its COM part is a set of
 * tables that code fills, one set for each copy of the platform: each module
 * links its own copy and the host its own, so a module's local creation,
 * ProgID look-ups and category enumeration see what that module registered,
 * never the host's or another module's entries. The tables: ProgIDs and the
 * classes they name, class registrations (an in-process and a local-server
 * class-object provider per class), and component categories (which classes
 * implement which category). Objects are created from those registrations,
 * in process first, then from a local server. There is no distributed COM
 * unless a remote activator is installed; without one, remote creation
 * fails with "DCOM not installed".
 *
 * All tables are guarded; providers are called without any lock held, so a
 * provider may itself create objects.
 *
 * IRemoteActivator and the category identifier are declared for C11 and C++
 * at once (platform/oleaut/interface.h); the rest is the C++ face's. */
#ifndef QAV_COM_REGISTRY_H
#define QAV_COM_REGISTRY_H

#include "platform/oleaut/oleauto.h"

#ifdef __cplusplus
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/widestring.h"
#include "platform/rtl/text_types.h"
#endif

/* The identifier of a component category. */
typedef GUID CATID;

/* Creates objects on other computers; installing one (SetRemoteActivator)
 * is what gives this platform distributed COM. Like the registry it belongs
 * to one copy of the platform and never passes to the host.
 * 1: CreateInstance: a new object of class `clsid` on the computer named
 *   (`machineName` borrowed; nil or empty for this one), asked for `iid`:
 *   S_OK with it, or a failure code with nil and the reason as the thread's
 *   error information. */
#define IRemoteActivator_SLOTS(M, M0, I) \
  M(I, HRESULT, CreateInstance, (BSTR machineName, REFCLSID clsid, REFIID iid, void** obj))
#define IRemoteActivator_ALL(M, M0, I) IUnknown_ALL(M, M0, I) IRemoteActivator_SLOTS(M, M0, I)
QAV_INTERFACE(IRemoteActivator, IUnknown, 0x6B0C6A52, 0x3E1D, 0x4F7B, 0x9C, 0x2E, 0x7A, 0x51, 0xD0, 0xE4, 0xB8,
              0xF3)

#ifdef __cplusplus

// Creation contexts.
constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr std::uint32_t CLSCTX_SERVER =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Hands out the class object of `clsid` asked for `iid`, as a module's
// DllGetClassObject does.
using ClassObjectProvider = std::function<HRESULT(const CLSID& clsid, const GUID& iid, void** obj)>;

// ---- ProgIDs ---------------------------------------------------------------

// Enters `progID` (compared without regard to letter case) as the name of
// `clsid`; the class's ProgID becomes `progID` too.
void RegisterProgID(const String& progID, const CLSID& clsid);
void UnregisterProgID(const String& progID);
// COM's look-ups: CO_E_CLASSSTRING for an unknown ProgID, REGDB_E_CLASSNOTREG
// for a class without a ProgID.
HRESULT CLSIDFromProgID(const String& progID, CLSID* clsid);
HRESULT ProgIDFromCLSID(const CLSID& clsid, String* progID);
// Raises EOleSysError "Invalid class string" for an unknown ProgID.
CLSID ProgIDToClassID(const String& progID);
// The empty text when the class has no ProgID.
String ClassIDToProgID(const CLSID& clsid);

// ---- Class registrations ---------------------------------------------------

// Registers the class's provider for one context: CLSCTX_INPROC_SERVER or
// CLSCTX_LOCAL_SERVER. A later registration for the same context replaces
// the earlier one; `description` and `threadingModel` are kept as given last.
void RegisterClassObject(const CLSID& clsid, std::uint32_t context, ClassObjectProvider provider,
                         const String& description = {}, const String& threadingModel = {});
// Removes the provider of that context; the class goes when it has none left.
void UnregisterClassObject(const CLSID& clsid, std::uint32_t context);
bool IsClassRegistered(const CLSID& clsid);
String ClassDescription(const CLSID& clsid);
String ClassThreadingModel(const CLSID& clsid);
// Every class the tables know (by a registration, a ProgID or a category),
// in order of first entry.
std::vector<CLSID> RegisteredClasses();

// ---- Component categories --------------------------------------------------

void RegisterCategory(const CATID& catid, const String& description);
void UnregisterCategory(const CATID& catid);
// The description of a registered category; false when it is not registered.
bool FindCategory(const CATID& catid, String* description);
std::vector<CATID> RegisteredCategories();
// Implemented categories of a class, kept in order of registration.
void RegisterClassImplCategory(const CLSID& clsid, const CATID& catid);
void UnregisterClassImplCategory(const CLSID& clsid, const CATID& catid);
std::vector<CATID> ImplementedCategories(const CLSID& clsid);
// Required categories: those a container must support to host the class.
void RegisterClassReqCategory(const CLSID& clsid, const CATID& catid);
void UnregisterClassReqCategory(const CLSID& clsid, const CATID& catid);
std::vector<CATID> RequiredCategories(const CLSID& clsid);
// The classes that implement every category of `implemented` (any class
// when it is empty) and require none beyond `required` (whatever they
// require when `required` is nil), in order of first entry.
std::vector<CLSID> ClassesOfCategories(const std::vector<CATID>& implemented,
                                       const std::vector<CATID>* required);

// ---- Remote activation -----------------------------------------------------

// Installs the activator (nil removes it); answers the one it replaces.
ComPtr<IRemoteActivator> SetRemoteActivator(IRemoteActivator* activator);
ComPtr<IRemoteActivator> RemoteActivator();
// The name of this computer.
String LocalComputerName();

// ---- Object creation -------------------------------------------------------

// The class object of `clsid`, from the first context of `context` that has
// it, in the order in process, local server, remote (on `machineName`,
// through the remote activator); REGDB_E_CLASSNOTREG when none has it.
HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const String& machineName,
                         const GUID& iid, void** obj);
// A new object made by the class object of the first context that has the
// class; `outer` is passed on to the factory.
HRESULT CoCreateInstanceEx(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                           const String& machineName, const GUID& iid, void** obj);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const GUID& iid, void** obj);

// A new object of the class, in process or from a local server, as IUnknown;
// raises EOleSysError (REGDB_E_CLASSNOTREG "Class not registered" for an
// unknown class).
ComPtr<IUnknown> CreateComObject(const CLSID& clsid);
// A new object of the class on the computer named. Without a remote
// activator this raises EOleError "DCOM not installed". With one, an empty
// name or the name of this computer (compared without regard to letter case)
// allows creation in process, from a local server and remotely; any other
// name remote creation only. Failures raise EOleSysError.
ComPtr<IUnknown> CreateRemoteComObject(const String& machineName, const CLSID& clsid);

#endif

#endif
