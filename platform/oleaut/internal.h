/* What the shared run-time library's own files share, and nobody else sees. */
#ifndef QAV_OLEAUT_INTERNAL_H
#define QAV_OLEAUT_INTERNAL_H

#include "platform/oleaut/oleauto.h"

/* The size of one value of type `vt` (an array's element, a reference's
 * target); 0 for a type that has none. */
ULONG QavOleAutValueSize(VARTYPE vt);

/* The live-object counters of a test build (QAV_OLEAUT_COUNTING): each
 * allocation of a text, array or error object adds one, each free takes one
 * away. Without counting the calls compile to nothing. */
#ifdef QAV_OLEAUT_COUNTING
void QavOleAutCount(enum QavOleAutKind kind, int delta);
#define QAV_COUNT(kind, delta) QavOleAutCount(kind, delta)
#else
#define QAV_COUNT(kind, delta) ((void)0)
#endif

#endif
