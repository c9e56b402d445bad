#include "framework/qav_autoload.h"

#include "platform/com/error_info.h"

HRESULT TQAVAutoloader::LoadModules(IQAVServer* IServer) {
  try {
    return DoLoadModules(IServer) ? S_OK : E_FAIL;
  } catch (...) {
    HandleSafeCallException(IQAVAutoloader::IID);
    return E_FAIL;
  }
}
