#include "notes/vorn_autoload.h"

#include "notes/vorn_manager.h"

bool TVornAutoload::DoLoadModules(IQAVServer* IServer) {
  return IServer && Adopt(IServer->LoadModule(CLSID_VornManager)) != nullptr;
}
