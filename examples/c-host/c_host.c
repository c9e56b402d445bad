/* A host written in C: it loads a module library, creates the module's
 * manager through its class factory, hands it a server implemented in C
 * (host.c), fires the module's actions, has it show the notes of a code, and
 * stops it again, checking on the way what the module's contract promises
 * (docs/host-contract.md). It uses only the C face of the interfaces and the
 * shared run-time library (texts, variants, arrays, error information), and
 * links no C++ library.
 *
 *   c_host MODULE_LIBRARY
 *
 * Prints one line per check that fails and exits 1 when any did, 2 when it
 * cannot even start (a usage error, a library that does not load). The page
 * goes into a temporary folder of its own (VORN_OUTPUT_DIR for the notes
 * scripts), removed at the end. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host.h"
#include "interfaces/module_exports.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_tnved.h"

/* The classes the notes module serves, in the order it lists them. */
static const CLSID CLSID_VornAutoload = {0x16D4F613, 0x1053, 0x4553, {0x8C, 0x29, 0xFA, 0x9D, 0x53, 0xEB, 0x13, 0x9C}};
static const CLSID CLSID_VornManager = {0xE04AD161, 0x51BD, 0x41D2, {0x9F, 0x02, 0x64, 0x41, 0x65, 0x1D, 0x9A, 0x6C}};

/* What setServer hands over, in order. */
static const char* const kExpectedJournal[] = {
    "delete Пояснения SQLITE_ENCRYPT",
    "write Пояснения sqlite.file",
    "write Пояснения readonly Да",
    "alias Пояснения",
    "table Пояснения vorn_text \"Пояснения. Текст\"",
    "fields vorn_text ID/3/0 S/1/2 G/1/2 P/1/2 CODE/1/6 NAME/1/255 TEXT/16/1",
    "indexes vorn_text ID/ID/3 CODE/CODE/8 TEXT/TEXT/72",
    "table Пояснения vorn_images \"Пояснения. Картинки\"",
    "fields vorn_images ID/3/0 CODE/1/255 PICTURE/15/1",
    "indexes vorn_images ID/ID/3 CODE/CODE/8",
    "action CLOSETABLES",
    "action STOPSERVER",
    "action CREATETABLES",
    "info VornTNVED",
    "listed VornTNVED",
    "action SERVERSTARTED",
};

static int failures = 0;

static void Check(int ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "c_host: %s\n", what);
  ++failures;
}

static int SameGuid(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof *a) == 0; }

/* The description of the thread's error information, taken; "" when there
 * is none. The caller frees it. */
static char* TakeErrorDescription(void) {
  IErrorInfo* info = NULL;
  if (GetErrorInfo(0, &info) != S_OK || !info) return calloc(1, 1);
  BSTR description = NULL;
  info->lpVtbl->GetDescription(info, &description);
  info->lpVtbl->Release(info);
  char* text = Utf8Of(description);
  SysFreeString(description);
  return text;
}

/* A text a slot gave back equals `expected`; the text is freed. */
static void CheckText(BSTR text, const char* expected, const char* what) {
  char* got = Utf8Of(text);
  SysFreeString(text);
  if (!got || strcmp(got, expected) != 0) fprintf(stderr, "c_host: %s: \"%s\", not \"%s\"\n", what, got, expected);
  failures += !got || strcmp(got, expected) != 0;
  free(got);
}

/* The module library's five exports. */
typedef struct Module {
  void* handle;
  GetModuleCLSIDsProc getModuleCLSIDs;
  DllGetClassObjectProc getClassObject;
  DllCanUnloadNowProc canUnloadNow;
  DllRegisterServerProc registerServer;
  DllUnregisterServerProc unregisterServer;
} Module;

static int LoadModule(const char* path, Module* module) {
  module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module->handle) {
    fprintf(stderr, "c_host: cannot load the module %s: %s\n", path, dlerror());
    return 0;
  }
  /* POSIX lets a data pointer hold a function's address. */
  *(void**)&module->getModuleCLSIDs = dlsym(module->handle, QAV_EXPORT_GET_MODULE_CLSIDS);
  *(void**)&module->getClassObject = dlsym(module->handle, QAV_EXPORT_DLL_GET_CLASS_OBJECT);
  *(void**)&module->canUnloadNow = dlsym(module->handle, QAV_EXPORT_DLL_CAN_UNLOAD_NOW);
  *(void**)&module->registerServer = dlsym(module->handle, QAV_EXPORT_DLL_REGISTER_SERVER);
  *(void**)&module->unregisterServer = dlsym(module->handle, QAV_EXPORT_DLL_UNREGISTER_SERVER);
  if (!module->getModuleCLSIDs || !module->getClassObject || !module->canUnloadNow || !module->registerServer ||
      !module->unregisterServer) {
    fprintf(stderr, "c_host: the module %s lacks one of the five exports\n", path);
    return 0;
  }
  return 1;
}

/* The class identifiers: the autoloader, then the manager; a nil array
 * yields none; another class is not served. */
static void CheckClassIdentifiers(const Module* module) {
  int32_t count = -1;
  Check(module->getModuleCLSIDs(NULL, &count) == S_OK && count == 0, "GetModuleCLSIDs(nil) does not answer 0 classes");
  GUID ids[16];
  count = 0;
  Check(module->getModuleCLSIDs(ids, &count) == S_OK, "GetModuleCLSIDs fails");
  Check(count == 2 && SameGuid(&ids[0], &CLSID_VornAutoload) && SameGuid(&ids[1], &CLSID_VornManager),
        "GetModuleCLSIDs does not list the autoloader, then the manager");
  IUnknown* none = (IUnknown*)&none;
  const GUID unknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  Check(module->getClassObject(&unknownClass, &IID_IClassFactory, (void**)&none) == CLASS_E_CLASSNOTAVAILABLE &&
            none == NULL,
        "DllGetClassObject of a class the module does not serve is not CLASS_E_CLASSNOTAVAILABLE with nil");
}

/* A new manager through its class factory, as IQAVModule; nil on failure. */
static IQAVModule* CreateManager(const Module* module) {
  IClassFactory* factory = NULL;
  if (module->getClassObject(&CLSID_VornManager, &IID_IClassFactory, (void**)&factory) != S_OK || !factory) {
    Check(0, "DllGetClassObject does not give the manager's class factory");
    return NULL;
  }
  IQAVModule* manager = NULL;
  const HRESULT hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IQAVModule, (void**)&manager);
  factory->lpVtbl->Release(factory);
  Check(hr == S_OK && manager, "the manager's class factory does not create an IQAVModule");
  return hr == S_OK ? manager : NULL;
}

/* The name in the ANSI code page (windows-1251) and the empty version. */
static void CheckIdentity(IQAVModule* manager) {
  char name[256] = "";
  char version[256] = "x";
  static const char kName[] = "\xC2\xEE\xF0\xED\xE5\xEB\xFC"; /* "Ворнель" */
  Check(manager->lpVtbl->getModuleName(manager, name) == S_OK && strcmp(name, kName) == 0,
        "getModuleName does not give the module's name in windows-1251");
  Check(manager->lpVtbl->getModuleVersion(manager, version) == S_OK && version[0] == '\0',
        "getModuleVersion does not give the empty version");
  Check(manager->lpVtbl->getIndex(manager) == 0, "a new manager's index is not 0");
}

static void CheckJournal(const HostServer* server) {
  const size_t expected = sizeof kExpectedJournal / sizeof *kExpectedJournal;
  const size_t got = JournalSize(server);
  for (size_t i = 0; i < expected || i < got; ++i) {
    const char* want = i < expected ? kExpectedJournal[i] : "(nothing)";
    const char* have = i < got ? JournalLine(server, i) : "(nothing)";
    if (strcmp(want, have) == 0) continue;
    fprintf(stderr, "c_host: setServer's hand-over %zu is \"%s\", not \"%s\"\n", i + 1, have, want);
    ++failures;
  }
}

/* Every registered action fires without a failure and reports no error. */
static void CheckActions(HostServer* server) {
  for (size_t i = 0; i < RegisteredActionCount(server); ++i) {
    const char* name = RegisteredActionName(server, i);
    if (FireAction(server, name) != S_OK) {
      char* why = TakeErrorDescription();
      fprintf(stderr, "c_host: the action %s fails: %s\n", name, why);
      free(why);
      ++failures;
    }
  }
  Check(ReportedErrors(server) == 0, "the module reported errors");
}

static void CheckInformation(const HostServer* server) {
  IModuleInfo* info = RegisteredInfo(server);
  if (!info) {
    Check(0, "the module registered no information object");
    return;
  }
  CheckText(info->lpVtbl->GetId(info), "VornTNVED", "the information object's id");
  CheckText(info->lpVtbl->GetCaption(info), "Ворнель", "the information object's caption");
  BSTR version = info->lpVtbl->GetVersion(info);
  Check(SysStringLen(version) > 0, "the information object gives no version");
  SysFreeString(version);
}

/* Shows the notes of "0101" through IQAVVorn and finds the page. */
static void CheckShowcode(IQAVModule* manager, const char* pages) {
  IQAVVorn* vorn = NULL;
  if (manager->lpVtbl->QueryInterface(manager, &IID_IQAVVorn, (void**)&vorn) != S_OK || !vorn) {
    Check(0, "the manager does not answer IQAVVorn");
    return;
  }
  BSTR code = NewText("0101");
  const HRESULT shown = vorn->lpVtbl->showcode(vorn, code);
  SysFreeString(code);
  vorn->lpVtbl->Release(vorn);
  if (shown != S_OK) {
    char* why = TakeErrorDescription();
    fprintf(stderr, "c_host: showcode(\"0101\") failed: %s\n", why);
    free(why);
    ++failures;
    return;
  }
  char page[4096];
  snprintf(page, sizeof page, "%s/tnved-0101.html", pages);
  Check(access(page, R_OK) == 0, "showcode(\"0101\") made no page tnved-0101.html");
  remove(page);
}

/* A call that fails answers a failure code and gives its reason as the
 * thread's error information. */
static void CheckFailureReason(const HostServer* server) {
  IQAVAlias* alias = RegisteredAlias(server);
  if (!alias) {
    Check(0, "the module registered no alias");
    return;
  }
  BSTR bad = NewText("no GUID");
  const HRESULT hr = alias->lpVtbl->Set_ServerGUID(alias, bad);
  SysFreeString(bad);
  char* why = TakeErrorDescription();
  Check(FAILED(hr) && why && strstr(why, "'no GUID' is not a valid GUID value"),
        "a malformed server GUID fails without its reason as error information");
  free(why);
}

#ifdef QAV_OLEAUT_COUNTING
static LONGLONG Live(void) {
  return QavOleAutLiveCount(QAV_LIVE_BSTR) + QavOleAutLiveCount(QAV_LIVE_SAFEARRAY) +
         QavOleAutLiveCount(QAV_LIVE_ERRORINFO);
}
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: c_host MODULE_LIBRARY\n");
    return 2;
  }
  char pages[] = "/tmp/c_host.XXXXXX";
  if (!mkdtemp(pages) || setenv("VORN_OUTPUT_DIR", pages, 1) != 0) {
    fprintf(stderr, "c_host: cannot make a folder for the pages\n");
    return 2;
  }
  Module module;
  if (!LoadModule(argv[1], &module)) return 2;
#ifdef QAV_OLEAUT_COUNTING
  const LONGLONG liveBefore = Live();
#endif
  CheckClassIdentifiers(&module);

  HostServer* server = NewHostServer();
  IQAVModule* manager = CreateManager(&module);
  if (server && manager) {
    CheckIdentity(manager);
    const HRESULT started = manager->lpVtbl->setServer(manager, HostServerInterface(server));
    if (started != S_OK) {
      char* why = TakeErrorDescription();
      fprintf(stderr, "c_host: setServer fails: %s\n", why);
      free(why);
      ++failures;
    }
    CheckJournal(server);
    CheckActions(server);
    CheckInformation(server);
    CheckShowcode(manager, pages);
    CheckFailureReason(server);
  }
  if (server) HostServerShutdown(server);
  if (manager) manager->lpVtbl->Release(manager);
  Check(module.canUnloadNow() == S_OK, "DllCanUnloadNow does not answer S_OK once everything is released");
#ifdef QAV_OLEAUT_COUNTING
  Check(Live() == liveBefore, "texts, arrays or error objects are left alive");
#endif
  if (server) HostServerRelease(server);
  dlclose(module.handle);
  rmdir(pages);
  return failures ? 1 : 0;
}
