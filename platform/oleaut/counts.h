/* The live-object counters of a test build (QAV_OLEAUT_COUNTING): each
 * allocation of a text, array or error object adds one, each free takes one
 * away. Without counting the calls compile to nothing. */
#ifndef QAV_OLEAUT_COUNTS_H
#define QAV_OLEAUT_COUNTS_H

#include "platform/oleaut/oleauto.h"

#ifdef QAV_OLEAUT_COUNTING
void QavOleAutCount(enum QavOleAutKind kind, int delta);
#define QAV_COUNT(kind, delta) QavOleAutCount(kind, delta)
#else
#define QAV_COUNT(kind, delta) ((void)0)
#endif

#endif
