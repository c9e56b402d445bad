#include "framework/qav_dllclsid.h"

namespace {

// Collects identifiers while the class manager walks its factories.
class TDummy {
 public:
  explicit TDummy(GUID* CLSIDs) : FCLSIDs(CLSIDs) {}
  void AddCLSID(const TComObjectFactory& factory) {
    *FCLSIDs++ = factory.ClassID();
    ++FCounter;
  }
  std::int32_t Counter() const { return FCounter; }

 private:
  GUID* FCLSIDs;
  std::int32_t FCounter = 0;
};

}  // namespace

HRESULT GetModuleCLSIDsOf(TComServer& server, GUID* CLSIDs, std::int32_t* Count) {
  if (Count) *Count = 0;
  if (!CLSIDs) return S_OK;
  TDummy dummy(CLSIDs);
  server.ClassManager().ForEachFactory([&](TComObjectFactory* factory) { dummy.AddCLSID(*factory); });
  if (Count) *Count = dummy.Counter();
  return S_OK;
}
