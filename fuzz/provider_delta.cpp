// Feeds arbitrary bytes to a provider as the delta of an apply, over a table
// in memory of four rows. A delta is either refused with EDatabaseError
// before the table sees a change, or applied change by change; the table
// then holds one row per key, and every refused change is in the errors
// packet.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/db/memory_source.h"
#include "platform/db/provider.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = std::make_shared<MemoryRowSource>(
      std::vector<TFieldDef>{TFieldDef("ID", ftInteger, 0, true), TFieldDef("NAME", ftWideString, 10, false),
                             TFieldDef("QTY", ftInteger, 0, false)},
      "ID");
  for (int id = 1; id <= 4; ++id)
    table->AddRow({OleVariant(std::int32_t(id)), OleVariant(String("n")), OleVariant(std::int32_t(id))});
  RowProvider provider("t", table);
  const OleVariant delta = VarArrayFromBytes(std::span<const std::uint8_t>(data, size));
  std::int32_t errorCount = -1;
  OleVariant errors, assigned;
  try {
    errors = provider.ApplyUpdates(delta, -1, errorCount, assigned);
  } catch (const EDatabaseError&) {
    if (table->RowCount() != 4) std::abort();
    return 0;
  }
  if (errorCount < 0) std::abort();
  const std::vector<RejectedChange> rejected = ReadErrorsPacket(errors, INT32_MAX, errorCount);
  if (rejected.size() != std::size_t(errorCount)) std::abort();
  std::set<std::int64_t> keys;
  for (const auto& row : table->Rows()) keys.insert(row[0].IsNull() ? INT64_MIN : row[0].AsInt64());
  if (keys.size() != table->RowCount()) std::abort();
  return 0;
}
