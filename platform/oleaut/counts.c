/* The live-object counters of a test build. */
#include <stdatomic.h>

#include "platform/oleaut/internal.h"

static atomic_llong live[3];

void QavOleAutCount(enum QavOleAutKind kind, int delta) {
  atomic_fetch_add_explicit(&live[kind], delta, memory_order_relaxed);
}

LONGLONG QavOleAutLiveCount(enum QavOleAutKind kind) {
  return atomic_load_explicit(&live[kind], memory_order_relaxed);
}
