/* A host written in C: it loads a module library, creates the module's
 * manager through its class factory, starts it, has it show the notes of a
 * code, and stops it again, checking on the way what the module's contract
 * promises. It uses only the C face of the interfaces and the shared
 * run-time library (texts, variants, arrays, error information), and links
 * no C++ library.
 *
 *   c_host MODULE_LIBRARY
 *
 * Prints one line per check that fails and exits 1 when any did, 2 when it
 * cannot even start (a usage error, a library that does not load). The page
 * goes where the notes scripts put pages: VORN_OUTPUT_DIR when it is set. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "interfaces/module_exports.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_tnved.h"
#include "platform/oleaut/oleauto.h"

/* The classes the notes module serves, in the order it lists them. */
static const CLSID CLSID_VornAutoload = {0x16D4F613, 0x1053, 0x4553, {0x8C, 0x29, 0xFA, 0x9D, 0x53, 0xEB, 0x13, 0x9C}};
static const CLSID CLSID_VornManager = {0xE04AD161, 0x51BD, 0x41D2, {0x9F, 0x02, 0x64, 0x41, 0x65, 0x1D, 0x9A, 0x6C}};

static int failures = 0;

static void Check(int ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "c_host: %s\n", what);
  ++failures;
}

static int SameGuid(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof *a) == 0; }

/* A new BSTR of an 8-bit ASCII text (the codes and names used here). */
static BSTR AsciiText(const char* text) {
  const size_t length = strlen(text);
  BSTR b = SysAllocStringLen(NULL, (UINT)length);
  for (size_t i = 0; b && i < length; ++i) b[i] = (OLECHAR)(unsigned char)text[i];
  return b;
}

/* The description of the thread's error information as UTF-8, taken and
 * freed; "" when there is none. The caller frees the result. */
static char* TakeErrorDescription(void) {
  IErrorInfo* info = NULL;
  if (GetErrorInfo(0, &info) != S_OK || !info) return calloc(1, 1);
  BSTR description = NULL;
  info->lpVtbl->GetDescription(info, &description);
  info->lpVtbl->Release(info);
  const UINT units = SysStringLen(description);
  char* utf8 = malloc((size_t)units * 3 + 1);
  size_t n = 0;
  for (UINT i = 0; utf8 && i < units; ++i) {
    char32_t c = description[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) c = 0x10000 + ((c - 0xD800) << 10) + (description[++i] - 0xDC00);
    if (c < 0x80) {
      utf8[n++] = (char)c;
    } else if (c < 0x800) {
      utf8[n++] = (char)(0xC0 | (c >> 6));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8[n++] = (char)(0xE0 | (c >> 12));
      utf8[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    } else {
      utf8[n++] = (char)(0xF0 | (c >> 18));
      utf8[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
      utf8[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  if (utf8) utf8[n] = '\0';
  SysFreeString(description);
  return utf8;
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
 * yields none. */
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

/* Shows the notes of "0101" through IQAVVorn. */
static void CheckShowcode(IQAVModule* manager) {
  IQAVVorn* vorn = NULL;
  if (manager->lpVtbl->QueryInterface(manager, &IID_IQAVVorn, (void**)&vorn) != S_OK || !vorn) {
    Check(0, "the manager does not answer IQAVVorn");
    return;
  }
  BSTR code = AsciiText("0101");
  const HRESULT shown = vorn->lpVtbl->showcode(vorn, code);
  SysFreeString(code);
  if (shown != S_OK) {
    char* why = TakeErrorDescription();
    fprintf(stderr, "c_host: showcode(\"0101\") failed: %s\n", why);
    free(why);
    ++failures;
  }
  vorn->lpVtbl->Release(vorn);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: c_host MODULE_LIBRARY\n");
    return 2;
  }
  Module module;
  if (!LoadModule(argv[1], &module)) return 2;
  CheckClassIdentifiers(&module);

  IQAVModule* manager = CreateManager(&module);
  if (manager) {
    char name[256] = "";
    Check(manager->lpVtbl->getModuleName(manager, name) == S_OK && name[0], "getModuleName gives no name");
    Check(manager->lpVtbl->getIndex(manager) == 0, "a new manager's index is not 0");
    Check(manager->lpVtbl->setServer(manager, NULL) == S_OK, "setServer(nil) fails");
    CheckShowcode(manager);
    manager->lpVtbl->Release(manager);
  }
  Check(module.canUnloadNow() == S_OK, "DllCanUnloadNow does not answer S_OK once everything is released");
  dlclose(module.handle);
  return failures ? 1 : 0;
}
