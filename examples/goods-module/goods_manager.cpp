#include "goods_manager.h"

#include "goods_info.h"
#include "platform/rtl/text.h"

void TGoodsManager::Initialize() {
  TQAVModule::Initialize();
  // The host reads the name as 8-bit text in the ANSI code page.
  FModuleName = Utf8ToAnsi(GoodsTitle());
  FModuleVersion = Utf8ToAnsi(GoodsVersion());
}

TGoodsManager::~TGoodsManager() { dm_goods_.reset(); }

HRESULT TGoodsManager::InitModule() {
  const HRESULT result = TQAVModule::InitModule();
  dm_goods_.reset();
  dm_goods_ = MakeObject<Tdm_goods>(nullptr);
  TGoodsInfo::create();
  return result;
}
