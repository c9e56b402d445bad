#include "notes/vorn_main.h"

#include <memory>

#include "moduleinfo/vorn_moduleinfo.h"
#include "notes/pyWrap.h"
#include "notes/qav_pythonengine.h"
#include "notes/vorn_func.h"
#include "platform/python/python_module.h"
#include "platform/python/var_pyth.h"

namespace {

// The unit's state: the script module "vorn_tnved". Its holder also runs the
// module's unload of the script bridge, in the order the parts depend on
// each other: the script module, then the wrapper, then the engine (freed
// only if this module created it).
struct ScriptUnits {
  std::unique_ptr<TPythonModule> module;
  ~ScriptUnits() {
    module.reset();
    ReleaseWrapper();
    ReleaseEngine();
  }
} units;

// "%s. Версия %s от %s": title, version, database date.
String Caption() { return GetModuleTitle() + ". Версия " + GetOwnVersion() + " от " + GetDatabaseDate(); }

// Script functions; their arguments are ignored.
PyObject* vorn_caption(PyObject*, PyObject*) { return GetPythonEngine().StringToPyObject(Caption()); }

PyObject* vorn_db3(PyObject*, PyObject*) {
  String path;
  if (!GetDatabasePath(path)) return GetPythonEngine().ReturnNone();
  return GetPythonEngine().StringToPyObject(path);
}

}  // namespace

void SetupScripts() {
  try {
    units.module = std::make_unique<TPythonModule>();
    units.module->SetModuleName("vorn_tnved");
    units.module->SetEngine(&ProvideEngine(true));
    String folder;
    if (GetOwnFolder(folder)) AddScriptPath(folder);
    Import("vorntnved");
    units.module->AddMethod("vorn_caption", &vorn_caption, "vorn_caption() -> string");
    units.module->AddMethod("vorn_db3", &vorn_db3, "vorn_db3() -> string");
    SetupWrapper(*units.module);
    units.module->Initialize();
  } catch (...) {
    // Set-up failures are not reported; ShowNotes fails with the reason.
  }
}

void ShowNotes(const String& Code) {
  Import("vorntnved.vorn").GetAttr("show_html").Call(PyVariant::FromString(Code));
}

void AddScriptPath(const String& ModuleFolder) {
  Import("sys").GetAttr("path").GetAttr("append").Call(PyVariant::FromString(ModuleFolder + "/plib"));
}
