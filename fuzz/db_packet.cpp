// Feeds arbitrary bytes to the client table's packet loader. A packet either
// loads or raises EDatabaseError; one that loads must survive being walked,
// read, saved, loaded again and having its change log undone and merged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/db/client_dataset.h"

namespace {

void Walk(TClientDataSet& ds) {
  for (ds.First(); !ds.Eof(); ds.Next())
    for (TField* f : ds.Fields()) {
      if (!f->IsNull()) (void)f->Value();
      try {
        (void)f->DisplayText();
      } catch (const Exception&) {
        // A value may have no text (an array in a variant field): that is an error, not a fault.
      }
    }
  for (ds.Last(); !ds.Bof(); ds.Prior()) (void)ds.RecNo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  try {
    ds->LoadPacket(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EDatabaseError&) {
    return 0;
  }
  Walk(*ds);
  std::string saved = ds->SavePacket();
  ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
  copy->LoadPacket(saved);  // what was accepted once must load again
  if (copy->SavePacket() != saved) std::abort();
  ds->CancelUpdates();
  Walk(*ds);
  copy->MergeChangeLog();
  Walk(*copy);
  try {
    copy->AppendData(ds->Data(), true);
  } catch (const EDatabaseError&) {
    // A unique index may refuse the second copy of its keys.
  }
  return 0;
}
