#include "goods_info.h"

#include "framework/qavcom.h"
#include "framework/update_func.h"
#include "platform/rtl/modules.h"
#include "platform/rtl/text.h"
#include "platform/rtl/version_info.h"

namespace {
// An address inside this library: the loader tells which file holds it, so
// the module finds its own file however the host named the folder.
const char kOwnAddress = 0;
}  // namespace

String GoodsTitle() { return "Товары"; }

String GoodsKey() { return "Goods" + TestSuffix(); }

String GoodsVersion() {
  // The translation 041904E3 is the one the framework's modules write
  // their version block in (version.cpp.in).
  const String version = VersionInfoValue(ModuleFileNameOf(&kOwnAddress), "041904E3", "FileVersion");
  return version.empty() ? String("0.0.0.0") : version;
}

String GoodsFolder() { return ModuleFolderOf(&kOwnAddress); }

TGoodsInfo::TGoodsInfo() {
  ComPtr<IModuleRegistry> registry;
  if (Supports(GlobalServer(), registry)) registry->RegisterModuleInfo(this);
}

// The new object counts no reference of its own: the registry's keeps it,
// and without a host this one frees it again.
void TGoodsInfo::create() { const ComPtr<IModuleInfo> held(NewObject<TGoodsInfo>()); }

// What crosses to the host is a BSTR that the host frees; SafeCallText makes
// it and turns a failure into nil with the thread's error information.
BSTR TGoodsInfo::GetId() {
  return SafeCallText(IModuleInfo::IID, [] { return Utf8ToWide(GoodsKey()); });
}
BSTR TGoodsInfo::GetCaption() {
  return SafeCallText(IModuleInfo::IID, [] { return Utf8ToWide(GoodsTitle()); });
}
BSTR TGoodsInfo::GetVersion() {
  return SafeCallText(IModuleInfo::IID, [] { return Utf8ToWide(GoodsVersion()); });
}
