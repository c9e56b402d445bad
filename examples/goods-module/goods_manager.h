// The goods module's module object: the object the host creates through the
// module's class factory and hands its server. Everything else of the
// module is made from here once the server has arrived.
#pragma once

#include "framework/qavcom.h"
#include "goods_data.h"
#include "platform/rtl/object.h"

// The manager's class identifier: the host creates the module by it. A new
// module needs identifiers of its own (uuidgen makes them), never copied ones.
inline constexpr GUID CLSID_GoodsManager = GUID::Literal("{1F08EBF1-0C30-4677-8F69-7ADFE36AB923}");

class TGoodsManager : public TQAVModule {
 public:
  // Names the module and gives its version, as the host asks for them.
  void Initialize() override;
  // The data module goes first, while the host interface cache that its
  // tables may still need is set; the base clears the cache after.
  ~TGoodsManager() override;

 protected:
  // Creates the data module, which declares the catalogue to the host, and
  // the information object. A second setServer makes them anew.
  HRESULT InitModule() override;

 private:
  ObjectPtr<Tdm_goods> dm_goods_;
};
