#include "framework/qav_autoload.h"

#include "platform/com/error_info.h"

HRESULT TQAVAutoloader::LoadModules(IQAVServer* IServer) {
  const HRESULT result =
      SafeCall(IQAVAutoloader::IID, {}, E_FAIL, [&] { return DoLoadModules(IServer) ? S_OK : E_FAIL; });
  // Every failure is E_FAIL to the host, whatever its kind.
  return FAILED(result) ? E_FAIL : result;
}
