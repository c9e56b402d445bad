// AnsweringServer: an application server whose every apply answers with a
// given errors packet and error count, for tests and fuzz targets of how a
// client reconciles what a server says. It declines ILocalAppServer, so
// that its clients send their deltas to its AS_ApplyUpdates.
#pragma once

#include <cstdint>

#include "platform/com/ole_variant.h"
#include "platform/db/provider.h"

class AnsweringServer : public AppServerObject {
 public:
  OleVariant answer;
  std::int32_t errorCount = 0;
  HRESULT AS_ApplyUpdates(BSTR, VARIANT, std::int32_t, std::int32_t* ErrorCount, VARIANT*, VARIANT* Result) override {
    VariantInit(Result);
    return Guard(IAppServer::IID, [&] {
      *Result = ToVARIANT(answer);
      *ErrorCount = errorCount;
    });
  }

 protected:
  void* GetInterface(const GUID& iid) override {
    return iid == ILocalAppServer::IID ? nullptr : AppServerObject::GetInterface(iid);
  }
};
