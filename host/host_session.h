// A host session: one server, the module libraries of a module folder, and
// the host protocol run over them (class identifiers, creation through the
// class factory or the autoloader, setServer, SERVERSTARTED). qavhost's
// commands run on a session; so do the host's tests.
#pragma once

#include <vector>

#include "host/db/host_databases.h"
#include "host/host_dialogs.h"
#include "host/host_server.h"
#include "platform/rtl/text_types.h"

class HostSession {
 public:
  HostSession();
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  HostServer& Server() { return *server_; }

  // Loads every module library (*.so) of the folder; raises Exception when
  // the folder holds none or one cannot be loaded.
  void LoadFolder(const String& folder);
  // Runs the host protocol over the loaded libraries: each class is created
  // through its factory; autoloaders are asked to load their modules, and
  // module objects not yet loaded are handed the server. Failures are kept
  // (StartErrors) and the other classes still start.
  void StartModules();
  // Opens every database the modules declared; one that cannot be opened is
  // kept as a start error, unless a refused table of it already carries
  // that reason (its line says it, below).
  void OpenDatabases(HostDatabases& databases);
  // Fires CREATETABLES when the host refused a table of the modules, so that
  // they may bind it once more; then keeps one start error for each table
  // or alias the host refused, with the reason. What a module shows through
  // `dialogs` meanwhile about a refused table (the notes module's "Не могу
  // зарегистрировать таблицу ...") is folded, word for word, into that
  // table's line rather than printed on its own; anything else it shows is
  // a start error of its own.
  void RetryRefusedTables(HostDatabases& databases, HostDialogs& dialogs);
  // Fires SERVERSTARTED.
  void FireServerStarted();

  const std::vector<String>& StartErrors() const { return startErrors_; }
  // The module objects the server holds, in order of loading.
  std::vector<ComPtr<IUnknown>> Modules();

 private:
  ComPtr<HostServer> server_;
  std::vector<String> startErrors_;
};

// Makes the alias list, the table list, the database manager and the
// factory of server objects of `databases` the server's
// (IQAVServer::QueryInterface hands them out).
void ContributeDatabases(HostDatabases& databases, HostServer& server);
