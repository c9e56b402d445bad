// The host's database side: the databases that modules declare, their
// aliases and tables, and the database manager over them, on SQLite or
// PostgreSQL (host/db/db_engine.h), chosen per database by its settings.
//
// A database is known by the name under which a module declares it (the
// alias's name, the database name of a table). Its settings are the section
// of that name in the host's settings (docs/host.md):
//   postgresql.conninfo  a libpq connection string: the database is served
//                   by that PostgreSQL server (its password, when it names
//                   one, is never shown). Without it:
//   sqlite.file     the database file; a relative path is taken from the
//                   folder of the settings file (the working folder when
//                   there is none). Required.
//   readonly        "Да" (also "Yes", "True", "1") opens the database
//                   read-only: nothing the host does then writes to it.
//   SQLITE_ENCRYPT  a key for an encrypted file; this host has no
//                   encryption and refuses to open a database that has one.
// The host makes a class identifier for each database's application server
// when it first hears of the database, and keeps it while it runs.
// The file opens when a database is first used, with the settings of that
// moment, and stays open until CloseDatabase.
//
// Registering a table creates it (with its indexes) when the database lacks
// it and is writable; a table the host cannot serve is refused, and the
// reason is kept (Refusals) for the user. Each table is served by a provider
// named "prv_<table>"; a query by "sql<n>", a view of a table by
// "view<n>_<table>".
//
// Threads: every operation of the interfaces (alias and table lists,
// database manager, server objects) and of the application servers may be
// called from any thread. Each database has one connection and one lock
// that serialises everything done on it: statements, reads, savepoints and
// the lazy making of its rows; the list of databases has a lock of its own,
// taken before a database's. The host's own side (Databases, Aliases,
// Refusals, FindDatabase) is for the host's thread while no module runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "host/db/host_config.h"
#include "host/db/row_source.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "platform/rtl/object.h"

// The driver type names of the databases this host serves: SQLite files and
// PostgreSQL databases.
inline constexpr char16_t kHostDriverTypeName[] = u"SQLITE";
inline constexpr char16_t kPostgresDriverTypeName[] = u"POSTGRESQL";

class SqliteDatabase;

// A table the host serves, or another set of rows it serves like one.
struct HostTable {
  enum Kind {
    kTable,
    // A table of the connection alone (a temporary table), gone when the
    // database closes.
    kExchange,
    // The rows of a query (OpenSQL), which cannot be changed.
    kQuery,
    // Part of a table (OpenTableView): the rows of some key values.
    kView,
  };
  Kind kind = kTable;
  // A query's schema has no table name; a view's is its table's.
  TableSchema schema;
  WideString fullName;
  WideString providerName;
  std::int32_t updateMethod = 0;
  RowScope scope;  // a view's
  // Its rows, made when first asked for (a query's when it opens).
  std::shared_ptr<TableRows> rows;
};

class HostDatabase {
 public:
  HostDatabase(WideString name, std::shared_ptr<HostConfig> config);

  const WideString& Name() const { return name_; }
  // The class identifier of the database's application server.
  const GUID& ServerGUID() const { return serverGUID_; }
  const WideString& DriverType() const { return driverType_; }
  void SetDriverType(WideString type) { driverType_ = std::move(type); }

  // The settings' view of the database: the absolute file name (raises
  // Exception when "sqlite.file" is missing or holds a control character),
  // whether it is read-only, whether PostgreSQL serves it, the driver type
  // its servers answer, and where it is, for people (the file, or the
  // settings of the connection string without its password).
  String FileName() const;
  bool ReadOnly() const;
  bool OnPostgres() const;
  const char16_t* DriverTypeName() const;
  String Location() const;
  // Whether PostgreSQL serves it while its section names a file as well
  // (which then does not count): a module that writes the file of its
  // database into the settings, as the notes module does, reads that file
  // itself, so its tables and what it shows would come from two places.
  bool ServerBesideItsFile() const;

  // The lock of the database's connection: whoever uses the database (its
  // connection, tables, views and rows) holds it for as long as that lasts.
  // It may be taken again by the thread that holds it.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(lock_); }

  // The open connection, opened now when it is not; raises Exception (an
  // EEngineError from the engine) when the database cannot be opened.
  const std::shared_ptr<DbEngine>& Connection();
  // The connection of a SQLite database, for the host's own readers of
  // the notes file; raises Exception for a database of another engine.
  std::shared_ptr<SqliteDatabase> SqliteConnection();
  bool IsOpen() const { return connection_ != nullptr; }
  // Closes the connection; readers that are still reading keep it until
  // they are done. Exchange tables, queries and views go with it.
  void Close();

  // The tables (and exchange tables), in the order they came.
  std::vector<HostTable>& Tables() { return tables_; }
  const std::vector<HostTable>& Tables() const { return tables_; }
  HostTable* FindTable(std::u16string_view tableName);
  // The queries and views served until the database closes.
  const std::vector<HostTable>& Views() const { return views_; }
  // The table, query or view served under a provider name.
  HostTable* FindProvider(std::u16string_view providerName);
  // Serves a query or a view from now on, until the database closes.
  HostTable& AddView(HostTable view);
  // The rows of a table the database serves; raises Exception when the
  // database cannot be opened.
  TableRows& Rows(HostTable& table);
  // What a module is told of a table.
  ComPtr<IQAVTableinfo> TableInfo(const HostTable& table) const;
  // Whether changes to a table, or to the rows of a view, may be applied:
  // never to a query's rows; on a read-only database only to its exchange
  // tables and views of them, which live in the connection's own schema and
  // never in the file.
  bool MayChange(const HostTable& table) const;

 private:
  mutable std::recursive_mutex lock_;
  WideString name_;
  std::shared_ptr<HostConfig> config_;
  GUID serverGUID_;
  WideString driverType_;
  std::shared_ptr<DbEngine> connection_;
  std::vector<HostTable> tables_;
  std::vector<HostTable> views_;
};

class HostDatabases
    : public Implements<TInterfacedObject, IQAVAliasList, IQAVTableList, IDBManager2, IQAVServer2> {
 public:
  // An alias the host took.
  struct Alias {
    WideString name;
    WideString driverType;
  };
  // A table (or an alias, with no table name) the host refused, and why.
  struct Refusal {
    WideString database;
    WideString table;
    String reason;
  };

  explicit HostDatabases(std::shared_ptr<HostConfig> config);

  // IQAVAliasList: takes an alias of a SQLite database (an empty driver
  // type, "SQLITE" or "SQLITE3") or a PostgreSQL one ("POSTGRESQL") and sets
  // its server GUID; refuses others.
  std::int32_t RegisterAlias(IQAVAlias* Alias) override;
  // IQAVTableList
  std::int32_t RegisterTable(BSTR DatabaseName, IQAVDataset* Dataset) override;
  // The same for the host's own code.
  std::int32_t AddTable(const WideString& DatabaseName, IQAVDataset* Dataset);

  // IDBManager2, answering every failure as its declaration says (nil, 0,
  // -1, VARIANT_FALSE or E_FAIL), with the reason as the thread's error
  // information; no exception leaves.
  std::int32_t Get_DatabaseCount() override;
  BSTR Get_DatabaseName(std::int32_t Index) override;
  std::int32_t Get_TableCount(BSTR DatabaseName) override;
  IQAVTableinfo* Get_Table(BSTR DatabaseName, std::int32_t Index) override;
  IDBDriver2* GetDriver(BSTR DatabaseName) override;
  // Serves the rows of a query (one statement that only reads, without
  // parameters; at most MaxRecords rows after SkipRecords, 0 and 0 for all)
  // and describes its columns in Dataset.
  IQAVTableinfo* OpenSQL(BSTR DatabaseName, BSTR SQL, std::int32_t SkipRecords, std::int32_t MaxRecords,
                         VARIANT_BOOL ModifySQL, IQAVDataset** Dataset) override;
  // Runs the statements of SQL as given (ModifySQL changes nothing: each
  // engine runs its own dialect), the parameters bound by name or position.
  std::int32_t ExecSQL(BSTR DatabaseName, BSTR SQL, IQAVParams* Params, VARIANT_BOOL ModifySQL) override;
  IQAVTableinfo* GetTableInfo(BSTR TableName) override;
  IQAVTableinfo* CreateTable(BSTR DatabaseName, IQAVDataset* Dataset) override;
  // A new table "<table>_exchange<n>" of the connection alone, with the
  // description's fields and indexes; on a read-only database too, where it
  // takes changes that the database's own tables refuse.
  IQAVTableinfo* CreateExchangeTable(BSTR DatabaseName, IQAVDataset* Dataset, VARIANT_BOOL Update) override;
  HRESULT DropTable(BSTR DatabaseName, BSTR TableName) override;
  HRESULT StartTransaction(BSTR DatabaseName) override;
  HRESULT Commit(BSTR DatabaseName) override;
  HRESULT Rollback(BSTR DatabaseName) override;
  VARIANT_BOOL InTransaction(BSTR DatabaseName) override;
  HRESULT CloseDatabase(BSTR DatabaseName) override;
  // Serves the rows of a table whose first key fields equal the values
  // (KeyFields names fields, or an index of the table), ordered by all of
  // them. E_INVALIDARG for an unknown table or field, or more values than
  // fields.
  HRESULT OpenTableView(BSTR TableName, BSTR KeyFields, const VARIANT* KeyValues, IQAVTableinfo** TableInfo) override;
  // Providers read the database anew at every fetch, so there is nothing to
  // drop: S_OK for a provider of the database, E_INVALIDARG otherwise.
  HRESULT RefreshProvider(BSTR DatabaseName, BSTR ProviderName) override;

  // IQAVServer2: the server objects are the databases' application servers
  // (host/db/host_appserver.h), one class identifier per database. Creating
  // one of a class the host does not know answers nil, with the reason as
  // the thread's error information.
  VARIANT_BOOL HasServerObject(const GUID& ClassID) override;
  IUnknown* CreateServerObject(const GUID& ClassID) override;
  // The same for the host's own code.
  ComPtr<IUnknown> ServerObject(const GUID& ClassID);

  // --- The host's own side ---
  const std::vector<std::unique_ptr<HostDatabase>>& Databases() const { return databases_; }
  HostDatabase* FindDatabase(std::u16string_view name) const;
  HostDatabase* FindByServerGUID(const GUID& guid) const;
  const std::vector<Alias>& Aliases() const { return aliases_; }
  const std::vector<Refusal>& Refusals() const { return refusals_; }

 private:
  HostDatabase& AddDatabase(const WideString& name);
  // The database of that name; raises EDatabaseError when there is none.
  HostDatabase& Known(const WideString& name) const;
  // Takes a table into a database (creating it when missing); raises
  // Exception with the reason when it cannot.
  HostTable& TakeTable(HostDatabase& database, IQAVDataset* dataset);
  void Refuse(const WideString& database, const WideString& table, const String& reason);

  // Guards the lists below and the counters.
  mutable std::recursive_mutex lock_;
  std::shared_ptr<HostConfig> config_;
  std::vector<std::unique_ptr<HostDatabase>> databases_;
  std::vector<Alias> aliases_;
  std::vector<Refusal> refusals_;
  std::atomic<std::uint32_t> exchangeCount_ = 0;
  std::atomic<std::uint32_t> viewCount_ = 0;
};
