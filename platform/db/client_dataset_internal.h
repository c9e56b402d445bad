// Helpers that the parts of TClientDataSet's implementation share; not for
// use outside platform/db/client_dataset*.cpp.
#pragma once

#include "platform/db/record_index.h"

namespace dbcore {

// Raises the client-data engine's key violation (EDBClient, kKeyViolationCode).
[[noreturn]] void KeyViolation();
// Whether two neighbours in the index's order have equal keys.
bool HasDuplicates(const RecordIndex& ix);

}  // namespace dbcore
