// Feeds arbitrary answers to a client data set that applies a delta of four
// changes: the first byte is the error count the server reports, the rest
// its errors packet. The answer is either refused with EDatabaseError
// ("Invalid errors packet: ...") and the change log left as it was, or it
// names distinct changes of the delta, which then stay in the log while the
// others leave it.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/db/client_dataset.h"
#include "platform/db/memory_source.h"
#include "platform/db/provider.h"
#include "tests/support/answering_server.h"

namespace {

constexpr int kChanges = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto* server = NewObject<AnsweringServer>();
  ComPtr<IAppServer> ref(server);
  auto source = std::make_shared<MemoryRowSource>(
      std::vector<TFieldDef>{TFieldDef("ID", ftInteger, 0, true), TFieldDef("NAME", ftWideString, 10, false)}, "ID");
  for (int id = 1; id <= kChanges; ++id) source->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("n"))});
  server->AddProvider("t", source);
  server->errorCount = data[0];
  server->answer = VarArrayFromBytes(std::span<const std::uint8_t>(data + 1, size - 1));

  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->SetAppServer(ref);
  ds->SetProviderName("t");
  ds->Open();
  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  ds->Post();
  ds->Next();
  ds->Delete();
  ds->Last();
  ds->Delete();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(9);
  ds->Post();
  if (ds->ChangeCount() != kChanges) std::abort();

  int rejected = 0;
  ds->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction&) { ++rejected; };
  try {
    if (ds->ApplyUpdates(-1) != data[0]) std::abort();
  } catch (const EDatabaseError&) {
    if (ds->ChangeCount() != kChanges) std::abort();
    return 0;
  }
  if (rejected != data[0] || ds->ChangeCount() != rejected) std::abort();
  for (ds->First(); !ds->Eof(); ds->Next()) (void)ds->FieldByName("NAME")->AsString();
  return 0;
}
