// The application servers of the host's databases: what IQAVServer2 creates
// for the server GUID that an alias was given.
//
// A server serves every provider of its database over the provider protocol
// (IAppServer, early- and late-bound): the registered tables ("prv_<table>"),
// the exchange tables, and the queries and views of OpenSQL and OpenTableView
// ("sql<n>", "view<n>_<table>"), including those the database gains after
// the server was made. It also answers IDBDriver2.
//
// Each provider reads from and applies to its table through the table's row
// source (host/db/row_source.h):
// - reading: the parameters a client sends select the rows whose fields
//   equal their values (a Null value selects none, which is what a detail
//   table sends before its master has a record); the rows come a packet at
//   a time, in key order, with the ordinary indexes of the table's
//   description (not the full-text ones) for the clients to keep. A command
//   text is refused: SQL runs through the database manager.
// - applying: the changes of one delta go into one savepoint (a transaction
//   of their own, or part of one begun with StartTransaction), rows found
//   under the conflict rule (host/db/row_source.h). Each change the database
//   refuses is reported with the engine's message and a SQLite extended
//   result code, whatever the engine; a read-only database refuses every
//   change to its own tables (HostDatabase::MayChange), its exchange tables
//   take them, and nothing of the database itself is touched. The number
//   the database gives the auto-increment key of an inserted row goes back
//   to the client with the apply reply. The commit is reported as it
//   happened (DbEngine::Commit), naming the table: a delta is reported
//   applied exactly when it was committed, and one whose commit cannot be
//   known fails with XACT_E_INDOUBT.
// A provider whose table, query or view is gone (DropTable, CloseDatabase)
// answers every request with an error.
//
// A server may be used from any thread: each request holds the lock of its
// database's connection (HostDatabase::Lock) while it runs, so requests
// of all the servers of a database, and the database manager's operations
// on it, never interleave (docs/host.md, "Threads"). That holds for a
// client in the host's process that applies its change log in place
// (ILocalAppServer) too: its apply takes the steps of AS_ApplyUpdates.
#pragma once

#include <unordered_set>

#include "host/db/host_databases.h"
#include "platform/db/provider.h"

class HostAppServer : public Implements<AppServerObject, IDBDriver2> {
 public:
  // The server of `database`, one of `databases`, which it keeps alive.
  HostAppServer(ComPtr<HostDatabases> databases, HostDatabase& database);

  HostDatabase& Database() const { return database_; }

  // IDBDriver2
  BSTR DriverTypeName() override;

  // IAppServer's late-bound form; the early-bound operations and
  // ILocalAppServer's run through Guard. Each request first serves the
  // providers the database gained since the last one.
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argError) override;

 protected:
  // Every request: under the database's lock, after serving the new
  // providers, inside the boundary guard.
  HRESULT Guard(const GUID& iid, const std::function<void()>& request) override;

 private:
  void ServeNewProviders();

  ComPtr<HostDatabases> databases_;
  HostDatabase& database_;
  // The provider names served so far, as the database spells them.
  std::unordered_set<WideString> served_;
};
