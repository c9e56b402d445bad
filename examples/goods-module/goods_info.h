// The goods module's identity (title, key, version, its own folder) and its
// information object, which tells the host's update service about it.
#pragma once

#include "moduleinfo/qav_ModuleInfoImpl.h"
#include "platform/rtl/text_types.h"

// The module's title: its name for the host (getModuleName) and the caption
// of its information object.
String GoodsTitle();
// The key under which the host's update service knows the module; a test
// installation (a ".test" file beside the host program) adds "_TEST".
String GoodsKey();
// The FileVersion of the version block the build embeds in Goods.so, read
// back from the library file; "0.0.0.0" when there is none.
String GoodsVersion();
// The folder of the module's own library file, without a trailing "/";
// empty when the loader cannot say. The module keeps its files there.
String GoodsFolder();

class TGoodsInfo : public TBASEInfo {
 public:
  // Registers a new information object with the host's module registry,
  // whose references keep it from then on.
  static void create();

  BSTR GetId() override;
  BSTR GetCaption() override;
  BSTR GetVersion() override;

 private:
  TGoodsInfo();
  template <class T, class... Args>
  friend T* NewObject(Args&&... args);
};
