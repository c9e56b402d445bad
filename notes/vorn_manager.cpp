#include "notes/vorn_manager.h"

#include "moduleinfo/vorn_moduleinfo.h"
#include "notes/vorn_main.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

void TVornManager::Initialize() {
  Implements::Initialize();
  FModuleName = Utf8ToAnsi(GetModuleTitle());
}

TVornManager::~TVornManager() { dm_vorn_.reset(); }

HRESULT TVornManager::InitModule() {
  const HRESULT result = Implements::InitModule();
  dm_vorn_.reset();
  dm_vorn_ = MakeObject<Tdm_vorn>(nullptr);
  TVornInfo::create();
  SetupScripts();
  return result;
}

HRESULT TVornManager::showcode(BSTR code) {
  return SafeCall(IQAVVorn::IID, {}, E_UNEXPECTED, [&] { ShowNotes(WideToUtf8(BStr::Wide(code))); });
}
