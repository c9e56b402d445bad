/* The host objects of the C host: one server object that answers every host
 * interface the module asks of it (the server, settings, database settings,
 * the table and alias lists, the second server, the error report, the
 * module registry and the module list), written in C against the C face of
 * the interfaces.
 *
 * The server keeps a journal, one UTF-8 line per thing the module hands it,
 * in order ("write Пояснения readonly Да", "table Пояснения vorn_text ...",
 * "action SERVERSTARTED", ...), and keeps the objects themselves (actions,
 * tables, the alias, information objects) until HostServerShutdown. */
#ifndef QAV_C_HOST_HOST_H
#define QAV_C_HOST_HOST_H

#include <stddef.h>

#include "interfaces/qav_dbmanagerintf.h"
#include "interfaces/qav_serverintf.h"
#include "platform/oleaut/oleauto.h"

/* Texts. A new BSTR of UTF-8 text (nil for nil); the UTF-8 text of a BSTR,
 * which the caller frees with free(). */
BSTR NewText(const char* utf8);
char* Utf8Of(BSTR text);

typedef struct HostServer HostServer;

/* A new server with one reference, the caller's. */
HostServer* NewHostServer(void);
/* The server's IQAVServer (borrowed: the server's own reference). */
IQAVServer* HostServerInterface(HostServer* server);
/* Releases what the server keeps, the module's objects first; the journal
 * stays. */
void HostServerShutdown(HostServer* server);
void HostServerRelease(HostServer* server);

/* The journal. */
size_t JournalSize(const HostServer* server);
const char* JournalLine(const HostServer* server, size_t index);
/* The errors the module reported (IErrorReport), one line each. */
size_t ReportedErrors(const HostServer* server);

/* What the module handed over (borrowed; nil when it handed nothing). */
IQAVAlias* RegisteredAlias(const HostServer* server);
size_t RegisteredActionCount(const HostServer* server);
IModuleInfo* RegisteredInfo(const HostServer* server);

/* Fires an action name as a host does: every action registered under it, in
 * registration order; the last failure code of one, or S_OK. */
HRESULT FireAction(HostServer* server, const char* name);
/* The names of the registered actions, in registration order. */
const char* RegisteredActionName(const HostServer* server, size_t index);

#endif
