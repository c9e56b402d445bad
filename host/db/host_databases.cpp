#include "host/db/host_databases.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

#include "host/db/host_appserver.h"
#include "host/db/pg_database.h"
#include "host/db/sqlite_schema.h"
#include "host/db/sqlite_database.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/com/stream.h"
#include "platform/db/db_text.h"
#include "platform/rtl/guid_generation.h"
#include "platform/rtl/text.h"

namespace {

constexpr char16_t kFileKey[] = u"sqlite.file";
constexpr char16_t kConninfoKey[] = u"postgresql.conninfo";
constexpr char16_t kReadOnlyKey[] = u"readonly";
constexpr char16_t kEncryptKey[] = u"SQLITE_ENCRYPT";
constexpr const char* kSource = "qavhost";

class HostTableInfo : public Implements<TInterfacedObject, IQAVTableinfo> {
 public:
  HostTableInfo(WideString database, WideString serverGUID, WideString provider, WideString fullName, bool readOnly,
                 WideString table)
      : database_(std::move(database)),
        serverGUID_(std::move(serverGUID)),
        provider_(std::move(provider)),
        fullName_(std::move(fullName)),
        table_(std::move(table)),
        readOnly_(readOnly) {}
  BSTR Get_Databasename() override { return BStr::Alloc(database_); }
  BSTR Get_ServerGUID() override { return BStr::Alloc(serverGUID_); }
  BSTR Get_ProviderName() override { return BStr::Alloc(provider_); }
  BSTR Get_FullName() override { return BStr::Alloc(fullName_); }
  VARIANT_BOOL Get_ReadOnly() override { return ToVariantBool(readOnly_); }
  BSTR Get_TableName() override { return BStr::Alloc(table_); }

 private:
  WideString database_, serverGUID_, provider_, fullName_, table_;
  bool readOnly_;
};

class HostDriver : public Implements<TInterfacedObject, IDBDriver2> {
 public:
  explicit HostDriver(WideString type) : type_(std::move(type)) {}
  BSTR DriverTypeName() override { return SafeCallText(IDBDriver2::IID, [&] { return type_; }); }

 private:
  WideString type_;
};

bool IsServedDriver(std::u16string_view type) {
  return type.empty() || SameWideText(type, kHostDriverTypeName) || SameWideText(type, u"SQLITE3") ||
         SameWideText(type, kPostgresDriverTypeName);
}

bool MeansYes(std::u16string_view value) {
  for (std::u16string_view yes : {u"Да", u"Yes", u"True", u"1"})
    if (SameWideText(value, yes)) return true;
  return false;
}

String Utf8(std::u16string_view text) { return WideToUtf8(text); }

WideString ProviderNameFor(const String& table) { return Utf8ToWide("prv_" + table); }

// The database side's boundary: a failure becomes E_FAIL (see error_info.h).
template <class Operation>
HRESULT Guarded(Operation operation) {
  return SafeCall(IDBManager2::IID, kSource, E_FAIL, operation);
}

// The same for an operation that answers a value: `onFailure` on failure.
template <class T, class Operation>
T GuardedValue(T onFailure, Operation operation) {
  return SafeCallOr(IDBManager2::IID, kSource, std::move(onFailure), operation);
}

// The same for an operation that gives an interface: `operation` answers a
// ComPtr, given back as the caller's reference; nil on failure.
template <class T, class Operation>
T* GuardedInterface(Operation operation) {
  return GuardedValue(static_cast<T*>(nullptr), [&]() -> T* { return ComPtr<T>(operation()).Detach(); });
}

bool IsBlobParamType(std::int32_t type) {
  switch (type) {
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: case ftMemo: case ftFmtMemo:
    case ftWideMemo: case ftOraClob:
      return true;
    default: return false;
  }
}

// The parameters of a statement, read while they are valid. A parameter or
// a blob's stream that the module fails to give raises its reason.
std::vector<SqlParam> ReadParams(IQAVParams* params) {
  std::vector<SqlParam> values;
  if (!params) return values;
  for (std::int32_t i = 0, n = params->get_param_count(); i < n; ++i) {
    const ComPtr<IQAVParam> param = Adopt(params->get_param(i));
    if (!param) throw Exception(TakeErrorMessage());
    SqlParam value;
    value.name = Utf8(BStr::Take(param->get_Name()));
    const std::int32_t type = param->get_DataType();
    value.type = type > 0 && type < kFieldTypeCount ? static_cast<TFieldType>(type) : ftUnknown;
    if (ComPtr<IQAVBlobParam> blob; IsBlobParamType(type) && Supports(param, blob)) {
      ComPtr<IStream> stream;
      blob->SaveToStream(stream.put());
      if (!stream) throw Exception(TakeErrorMessage());
      value.value = VarArrayFromBytes(ReadStreamBytes(stream.get()));
    } else {
      value.value = OwnedVariant::Take(param->get_Value());
    }
    values.push_back(std::move(value));
  }
  return values;
}

// A description of served rows, for the module to build a table from.
class HostFieldDescription : public Implements<TInterfacedObject, IQAVField> {
 public:
  explicit HostFieldDescription(const ColumnDef& column) : column_(column) {}
  BSTR Get_FieldName() override { return SafeCallText(IQAVField::IID, [&] { return Utf8ToWide(column_.name); }); }
  std::int32_t Get_DataType() override { return column_.type; }
  std::int32_t Get_Size() override { return column_.size; }
  std::int32_t Get_Required() override { return column_.required ? 1 : 0; }
  std::int32_t Get_FieldKind() override { return fkData; }
  BSTR Get_DisplayLabel() override { return Get_FieldName(); }

 private:
  ColumnDef column_;
};

class HostIndexDescription : public Implements<TInterfacedObject, IQAVIndex> {
 public:
  explicit HostIndexDescription(const TableIndex& index) : index_(index) {}
  BSTR Get_IndexName() override { return SafeCallText(IQAVIndex::IID, [&] { return Utf8ToWide(index_.name); }); }
  BSTR Get_IndexFields() override {
    return SafeCallText(IQAVIndex::IID, [&] {
      String fields;
      for (const String& f : index_.fields) fields += (fields.empty() ? "" : ";") + f;
      return Utf8ToWide(fields);
    });
  }
  std::int32_t Get_Options() override { return index_.options; }

 private:
  TableIndex index_;
};

class HostDescription : public Implements<TInterfacedObject, IQAVDataset> {
 public:
  explicit HostDescription(const HostTable& served)
      : schema_(served.schema), fullName_(served.fullName), provider_(served.providerName),
        updateMethod_(served.updateMethod) {}
  BSTR Get_FullName() override { return SafeCallText(IQAVDataset::IID, [&] { return fullName_; }); }
  HRESULT Set_FullName(BSTR Value) override {
    return SafeCall(IQAVDataset::IID, kSource, E_UNEXPECTED, [&] { fullName_ = BStr::Wide(Value); });
  }
  BSTR Get_tablename() override { return SafeCallText(IQAVDataset::IID, [&] { return Utf8ToWide(schema_.name); }); }
  HRESULT Set_tablename(BSTR Value) override {
    return SafeCall(IQAVDataset::IID, kSource, E_UNEXPECTED, [&] { schema_.name = Utf8(BStr::Wide(Value)); });
  }
  std::int32_t Get_FieldCount() override { return std::int32_t(schema_.fields.size()); }
  IQAVField* Get_Field(std::int32_t Index) override {
    return SafeCallInterface<IQAVField>(IQAVDataset::IID, [&] {
      return ComPtr<IQAVField>(NewObject<HostFieldDescription>(At(schema_.fields, Index)));
    });
  }
  std::int32_t Get_IndexCount() override { return std::int32_t(schema_.indexes.size()); }
  IQAVIndex* Get_Index(std::int32_t Index) override {
    return SafeCallInterface<IQAVIndex>(IQAVDataset::IID, [&] {
      return ComPtr<IQAVIndex>(NewObject<HostIndexDescription>(At(schema_.indexes, Index)));
    });
  }
  BSTR Get_ProviderName() override { return SafeCallText(IQAVDataset::IID, [&] { return provider_; }); }
  HRESULT Set_ProviderName(BSTR Value) override {
    return SafeCall(IQAVDataset::IID, kSource, E_UNEXPECTED, [&] { provider_ = BStr::Wide(Value); });
  }
  std::int32_t AUpdateType() override { return updateMethod_; }

 private:
  template <class T>
  static const T& At(const std::vector<T>& items, std::int32_t index) {
    if (index < 0 || std::size_t(index) >= items.size())
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items[std::size_t(index)];
  }

  TableSchema schema_;
  WideString fullName_, provider_;
  std::int32_t updateMethod_;
};

// The values of OpenTableView: nothing, one value, or an array of them.
std::vector<OleVariant> KeyValueList(const OleVariant& keyValues) {
  const OleVariant v = keyValues.IsByRef() ? keyValues.Deref() : keyValues;
  if (v.IsEmpty() || v.IsNull()) return {};
  if (!v.IsArray()) return {v};
  std::vector<OleVariant> values;
  for (std::int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) values.push_back(v.GetElement(i).Deref());
  return values;
}

}  // namespace

// ---- HostDatabase ----

HostDatabase::HostDatabase(WideString name, std::shared_ptr<HostConfig> config)
    : name_(std::move(name)), config_(std::move(config)), serverGUID_(CreateGUID()) {}

String HostDatabase::FileName() const {
  const std::optional<WideString> file = config_->Read(name_, kFileKey);
  if (!file || file->empty())
    throw Exception("The database " + Utf8(name_) + " has no file: the setting sqlite.file of its section [" +
                    Utf8(name_) + "] names none");
  const String text = Utf8(*file);
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    throw Exception("The database " + Utf8(name_) + " has a control character in its file name (the setting "
                    "sqlite.file of its section [" + Utf8(name_) + "])");
  namespace fs = std::filesystem;
  fs::path path = fs::path(text);
  if (path.is_relative() && !config_->FileName().empty())
    path = fs::absolute(config_->FileName()).parent_path() / path;
  return fs::absolute(path).lexically_normal().string();
}

bool HostDatabase::ReadOnly() const { return MeansYes(config_->Read(name_, kReadOnlyKey).value_or(u"")); }

bool HostDatabase::OnPostgres() const { return !config_->Read(name_, kConninfoKey).value_or(u"").empty(); }

const char16_t* HostDatabase::DriverTypeName() const {
  return OnPostgres() ? kPostgresDriverTypeName : kHostDriverTypeName;
}

String HostDatabase::Location() const {
  return OnPostgres() ? PgDatabase::ShownSettings(Utf8(*config_->Read(name_, kConninfoKey))) : FileName();
}

bool HostDatabase::ServerBesideItsFile() const {
  return OnPostgres() && !config_->Read(name_, kFileKey).value_or(u"").empty();
}

const std::shared_ptr<DbEngine>& HostDatabase::Connection() {
  if (connection_) return connection_;
  if (OnPostgres()) {
    connection_ = std::make_shared<PgDatabase>(Utf8(name_), Utf8(*config_->Read(name_, kConninfoKey)), ReadOnly());
    return connection_;
  }
  if (!config_->Read(name_, kEncryptKey).value_or(u"").empty())
    throw Exception("The database " + Utf8(name_) +
                    " is encrypted (SQLITE_ENCRYPT), and this host cannot open encrypted databases");
  connection_ = std::make_shared<SqliteDatabase>(FileName(), ReadOnly());
  return connection_;
}

std::shared_ptr<SqliteDatabase> HostDatabase::SqliteConnection() {
  auto sqlite = std::dynamic_pointer_cast<SqliteDatabase>(Connection());
  if (!sqlite) throw Exception("The database " + Utf8(name_) + " is served by PostgreSQL, not from a SQLite file");
  return sqlite;
}

void HostDatabase::Close() {
  std::erase_if(tables_, [](const HostTable& t) { return t.kind == HostTable::kExchange; });
  for (HostTable& table : tables_) table.rows.reset();
  views_.clear();
  connection_.reset();
}

HostTable* HostDatabase::FindTable(std::u16string_view tableName) {
  const String name = Utf8(tableName);
  for (HostTable& table : tables_)
    if (SameText(table.schema.name, name)) return &table;
  return nullptr;
}

HostTable* HostDatabase::FindProvider(std::u16string_view providerName) {
  for (auto* list : {&tables_, &views_})
    for (HostTable& table : *list)
      if (SameWideText(table.providerName, providerName)) return &table;
  return nullptr;
}

HostTable& HostDatabase::AddView(HostTable view) { return views_.emplace_back(std::move(view)); }

TableRows& HostDatabase::Rows(HostTable& table) {
  if (table.rows) return *table.rows;
  const std::shared_ptr<DbEngine>& connection = Connection();
  table.rows = std::make_shared<TableRows>(connection, table.schema, table.scope, MayChange(table));
  return *table.rows;
}

ComPtr<IQAVTableinfo> HostDatabase::TableInfo(const HostTable& table) const {
  return ComPtr<IQAVTableinfo>(NewObject<HostTableInfo>(name_, Utf8ToWide(GUIDToString(serverGUID_)),
                                                         table.providerName, table.fullName, !MayChange(table),
                                                         Utf8ToWide(table.schema.name)));
}

bool HostDatabase::MayChange(const HostTable& table) const {
  if (table.kind == HostTable::kQuery) return false;
  const bool readOnly = connection_ ? connection_->ReadOnly() : ReadOnly();
  if (!readOnly) return true;
  // A view has its table's name.
  return std::any_of(tables_.begin(), tables_.end(), [&](const HostTable& t) {
    return t.kind == HostTable::kExchange && SameText(t.schema.name, table.schema.name);
  });
}

// ---- HostDatabases ----

HostDatabases::HostDatabases(std::shared_ptr<HostConfig> config) : config_(std::move(config)) {}

HostDatabase* HostDatabases::FindDatabase(std::u16string_view name) const {
  const std::scoped_lock lock(lock_);
  for (const auto& database : databases_)
    if (SameWideText(database->Name(), name)) return database.get();
  return nullptr;
}

HostDatabase* HostDatabases::FindByServerGUID(const GUID& guid) const {
  const std::scoped_lock lock(lock_);
  for (const auto& database : databases_)
    if (database->ServerGUID() == guid) return database.get();
  return nullptr;
}

HostDatabase& HostDatabases::AddDatabase(const WideString& name) {
  const std::scoped_lock lock(lock_);
  if (HostDatabase* known = FindDatabase(name)) return *known;
  return *databases_.emplace_back(std::make_unique<HostDatabase>(name, config_));
}

HostDatabase& HostDatabases::Known(const WideString& name) const {
  HostDatabase* database = FindDatabase(name);
  if (!database) throw EDatabaseError("The host has no database named " + Utf8(name));
  return *database;
}

void HostDatabases::Refuse(const WideString& database, const WideString& table, const String& reason) {
  const std::scoped_lock lock(lock_);
  std::erase_if(refusals_, [&](const Refusal& r) {
    return SameWideText(r.database, database) && SameWideText(r.table, table);
  });
  refusals_.push_back({database, table, reason});
}

std::int32_t HostDatabases::RegisterAlias(IQAVAlias* alias) {
  return SafeCallOr(IQAVAliasList::IID, kSource, 1, [&]() -> std::int32_t {
    if (!alias) return 1;
    const std::scoped_lock lock(lock_);
    const WideString name = BStr::Take(alias->Get_Name());
    const WideString driver = BStr::Take(alias->get_DriverType());
    if (name.empty()) {
      Refuse(name, {}, "An alias names no database");
      return 1;
    }
    if (!IsServedDriver(driver)) {
      Refuse(name, {}, "The database " + Utf8(name) + " needs the driver " + Utf8(driver) +
                           "; this host serves SQLite and PostgreSQL databases only");
      return 1;
    }
    HostDatabase& database = AddDatabase(name);
    {
      const auto databaseLock = database.Lock();
      database.SetDriverType(driver);
    }
    alias->Set_ServerGUID(BStr(Utf8ToWide(GUIDToString(database.ServerGUID()))).get());
    std::erase_if(aliases_, [&](const Alias& a) { return SameWideText(a.name, name); });
    aliases_.push_back({name, driver});
    std::erase_if(refusals_, [&](const Refusal& r) { return SameWideText(r.database, name) && r.table.empty(); });
    return 0;
  });
}

HostTable& HostDatabases::TakeTable(HostDatabase& database, IQAVDataset* dataset) {
  TableSchema schema = ReadTableSchema(dataset);
  CheckTableSchema(schema);
  const auto lock = database.Lock();
  DbEngine& db = *database.Connection();
  if (!db.TableExists(schema.name)) {
    if (db.ReadOnly())
      throw EDatabaseError("The table " + schema.name + " is missing from the database " + Utf8(database.Name()) +
                           ", which is open read-only");
    db.CreateTable(schema);
  } else {
    const std::vector<String> columns = db.TableColumns(schema.name);
    for (const ColumnDef& field : schema.fields)
      if (std::none_of(columns.begin(), columns.end(), [&](const String& c) { return SameText(c, field.name); }))
        throw EDatabaseError("The table " + schema.name + " of the database " + Utf8(database.Name()) +
                             " has no column " + field.name);
  }
  HostTable table;
  table.fullName = BStr::Take(dataset->Get_FullName());
  table.updateMethod = dataset->AUpdateType();
  table.providerName = ProviderNameFor(schema.name);
  table.schema = std::move(schema);
  // The module learns the provider before the host serves the table, so a
  // failure there leaves nothing behind.
  CheckSafeCallResult(dataset->Set_ProviderName(BStr(table.providerName).get()));
  HostTable* known = database.FindTable(Utf8ToWide(table.schema.name));
  return known ? (*known = std::move(table)) : database.Tables().emplace_back(std::move(table));
}

std::int32_t HostDatabases::RegisterTable(BSTR DatabaseName, IQAVDataset* Dataset) {
  return SafeCallOr(IQAVTableList::IID, kSource, 1, [&] { return AddTable(BStr::Wide(DatabaseName), Dataset); });
}

std::int32_t HostDatabases::AddTable(const WideString& DatabaseName, IQAVDataset* Dataset) {
  if (!Dataset) return 1;
  const std::scoped_lock lock(lock_);
  WideString tableName;
  try {
    tableName = BStr::Take(Dataset->Get_tablename());
    if (DatabaseName.empty()) throw EDatabaseError("The table " + Utf8(tableName) + " names no database");
    const auto alias = std::find_if(refusals_.begin(), refusals_.end(), [&](const Refusal& r) {
      return SameWideText(r.database, DatabaseName) && r.table.empty();
    });
    if (alias != refusals_.end() && !FindDatabase(DatabaseName)) throw EDatabaseError(alias->reason);
    TakeTable(AddDatabase(DatabaseName), Dataset);
  } catch (const Exception& e) {
    Refuse(DatabaseName, tableName, e.Message());
    return 1;
  }
  std::erase_if(refusals_, [&](const Refusal& r) {
    return SameWideText(r.database, DatabaseName) && SameWideText(r.table, tableName);
  });
  return 0;
}

std::int32_t HostDatabases::Get_DatabaseCount() {
  return GuardedValue(0, [&] {
    const std::scoped_lock lock(lock_);
    return std::int32_t(databases_.size());
  });
}

BSTR HostDatabases::Get_DatabaseName(std::int32_t Index) {
  return GuardedValue(BSTR{}, [&] {
    const std::scoped_lock lock(lock_);
    if (Index < 0 || std::size_t(Index) >= databases_.size()) return BSTR{};
    return BStr::Alloc(databases_[std::size_t(Index)]->Name());
  });
}

std::int32_t HostDatabases::Get_TableCount(BSTR DatabaseName) {
  return GuardedValue(0, [&] {
    const HostDatabase* database = FindDatabase(BStr::Wide(DatabaseName));
    if (!database) return 0;
    const auto lock = database->Lock();
    return std::int32_t(database->Tables().size());
  });
}

IQAVTableinfo* HostDatabases::Get_Table(BSTR DatabaseName, std::int32_t Index) {
  return GuardedInterface<IQAVTableinfo>([&]() -> ComPtr<IQAVTableinfo> {
    const HostDatabase* database = FindDatabase(BStr::Wide(DatabaseName));
    if (!database) return nullptr;
    const auto lock = database->Lock();
    if (Index < 0 || Index >= std::int32_t(database->Tables().size())) return nullptr;
    return database->TableInfo(database->Tables()[std::size_t(Index)]);
  });
}

IDBDriver2* HostDatabases::GetDriver(BSTR DatabaseName) {
  return GuardedInterface<IDBDriver2>([&]() -> ComPtr<IDBDriver2> {
    const HostDatabase* database = FindDatabase(BStr::Wide(DatabaseName));
    if (!database) return nullptr;
    return ComPtr<IDBDriver2>(NewObject<HostDriver>(database->DriverTypeName()));
  });
}

IQAVTableinfo* HostDatabases::OpenSQL(BSTR DatabaseName, BSTR SQL, std::int32_t SkipRecords, std::int32_t MaxRecords,
                                      VARIANT_BOOL, IQAVDataset** Dataset) {
  if (Dataset) *Dataset = nullptr;
  return GuardedInterface<IQAVTableinfo>([&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    const auto lock = database.Lock();
    HostTable query;
    query.kind = HostTable::kQuery;
    query.rows = TableRows::ForQuery(database.Connection(), Utf8(BStr::Wide(SQL)), SkipRecords, MaxRecords);
    query.schema = query.rows->Schema();
    // An engine that folds unquoted names answers "code" for the CODE of a
    // module's table: the query's fields take the module's spelling.
    if (database.Connection()->FoldsNames())
      for (ColumnDef& field : query.schema.fields)
        for (const HostTable& table : database.Tables())
          if (const int known = table.schema.FieldIndex(field.name); known >= 0) {
            field.name = table.schema.fields[std::size_t(known)].name;
            break;
          }
    query.providerName = Utf8ToWide("sql" + std::to_string(++viewCount_));
    const HostTable& served = database.AddView(std::move(query));
    ComPtr<IQAVTableinfo> info = database.TableInfo(served);
    // Given last, so that a failure before leaves no description behind.
    if (Dataset) *Dataset = ComPtr<IQAVDataset>(NewObject<HostDescription>(served)).Detach();
    return info;
  });
}

std::int32_t HostDatabases::ExecSQL(BSTR DatabaseName, BSTR SQL, IQAVParams* Params, VARIANT_BOOL) {
  return GuardedValue(-1, [&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    const std::vector<SqlParam> params = ReadParams(Params);
    const auto lock = database.Lock();
    const std::int64_t changed = database.Connection()->ExecuteWithParams(Utf8(BStr::Wide(SQL)), params);
    return std::int32_t(std::min<std::int64_t>(changed, INT32_MAX));
  });
}

IQAVTableinfo* HostDatabases::GetTableInfo(BSTR TableName) {
  return GuardedInterface<IQAVTableinfo>([&]() -> ComPtr<IQAVTableinfo> {
    const WideString name = BStr::Wide(TableName);
    const std::scoped_lock lock(lock_);
    for (const auto& database : databases_) {
      const auto databaseLock = database->Lock();
      if (const HostTable* table = database->FindTable(name)) return database->TableInfo(*table);
    }
    return nullptr;
  });
}

IQAVTableinfo* HostDatabases::CreateTable(BSTR DatabaseName, IQAVDataset* Dataset) {
  return GuardedInterface<IQAVTableinfo>([&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    if (!Dataset) throw EDatabaseError("No table description was given");
    return database.TableInfo(TakeTable(database, Dataset));
  });
}

IQAVTableinfo* HostDatabases::CreateExchangeTable(BSTR DatabaseName, IQAVDataset* Dataset, VARIANT_BOOL) {
  return GuardedInterface<IQAVTableinfo>([&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    if (!Dataset) throw EDatabaseError("No table description was given");
    TableSchema schema = ReadTableSchema(Dataset);
    const auto lock = database.Lock();
    DbEngine& db = *database.Connection();
    const String base = schema.name;
    do {
      schema.name = base + "_exchange" + std::to_string(++exchangeCount_);
    } while (db.TableExists(schema.name, true) || db.TableExists(schema.name));
    CheckTableSchema(schema);
    db.CreateTable(schema, true);
    HostTable table;
    table.fullName = BStr::Take(Dataset->Get_FullName());
    table.updateMethod = Dataset->AUpdateType();
    table.providerName = ProviderNameFor(schema.name);
    table.kind = HostTable::kExchange;
    table.schema = std::move(schema);
    return database.TableInfo(database.Tables().emplace_back(std::move(table)));
  });
}

HRESULT HostDatabases::DropTable(BSTR DatabaseName, BSTR TableName) {
  return Guarded([&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    const WideString tableName = BStr::Wide(TableName);
    const auto lock = database.Lock();
    DbEngine& db = *database.Connection();
    HostTable* table = database.FindTable(tableName);
    const bool exists = db.TableExists(Utf8(tableName), true) || db.TableExists(Utf8(tableName));
    if (!exists && !table) return S_FALSE;
    if (table ? !database.MayChange(*table) : db.ReadOnly()) throw EOleSysError(db.ReadOnlyMessage(), E_ACCESSDENIED);
    TableSchema schema;
    if (table) schema = table->schema;
    schema.name = Utf8(tableName);
    db.DropTable(schema);
    std::erase_if(database.Tables(),
                  [&](const HostTable& t) { return SameWideText(Utf8ToWide(t.schema.name), tableName); });
    return S_OK;
  });
}

HRESULT HostDatabases::StartTransaction(BSTR DatabaseName) {
  return Guarded([&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    const auto lock = database.Lock();
    database.Connection()->Execute("BEGIN");
    return S_OK;
  });
}

// Commits or rolls back the open transaction of a database.
static void EndTransaction(HostDatabase& database, const WideString& name, bool commit) {
  const auto lock = database.Lock();
  // Not every engine refuses this itself (PostgreSQL only warns).
  if (!database.Connection()->InTransaction())
    throw EDatabaseError("The database " + Utf8(name) + " has no transaction to " + (commit ? "commit" : "rollback"));
  if (commit) database.Connection()->Commit();
  else database.Connection()->Execute("ROLLBACK");
}

HRESULT HostDatabases::Commit(BSTR DatabaseName) {
  return Guarded([&] {
    const WideString name = BStr::Wide(DatabaseName);
    EndTransaction(Known(name), name, true);
  });
}

HRESULT HostDatabases::Rollback(BSTR DatabaseName) {
  return Guarded([&] {
    const WideString name = BStr::Wide(DatabaseName);
    EndTransaction(Known(name), name, false);
  });
}

VARIANT_BOOL HostDatabases::InTransaction(BSTR DatabaseName) {
  return GuardedValue(VARIANT_FALSE, [&] {
    HostDatabase* database = FindDatabase(BStr::Wide(DatabaseName));
    if (!database) return VARIANT_FALSE;
    const auto lock = database->Lock();
    return ToVariantBool(database->IsOpen() && database->Connection()->InTransaction());
  });
}

HRESULT HostDatabases::CloseDatabase(BSTR DatabaseName) {
  return Guarded([&] {
    HostDatabase& database = Known(BStr::Wide(DatabaseName));
    const auto lock = database.Lock();
    if (!database.IsOpen()) return S_FALSE;
    database.Close();
    return S_OK;
  });
}

HRESULT HostDatabases::OpenTableView(BSTR TableName, BSTR KeyFields, const VARIANT* KeyValues,
                                     IQAVTableinfo** TableInfo) {
  if (TableInfo) *TableInfo = nullptr;
  return Guarded([&] {
    auto invalid = [](const String& why, HRESULT code = E_INVALIDARG) { return EOleSysError(why, code); };
    if (!TableInfo) throw invalid("OpenTableView was given no place for the table info", E_POINTER);
    const WideString tableName = BStr::Wide(TableName);
    HostDatabase* database = nullptr;
    HostTable* table = nullptr;
    std::unique_lock<std::recursive_mutex> databaseLock;
    {
      const std::scoped_lock lock(lock_);
      for (const auto& d : databases_) {
        databaseLock = d->Lock();
        if ((table = d->FindTable(tableName))) {
          database = d.get();
          break;
        }
        databaseLock.unlock();
      }
    }
    if (!table) throw invalid("The host serves no table named " + Utf8(tableName));
    const TableSchema& schema = table->schema;
    HostTable view;
    view.kind = HostTable::kView;
    view.schema = schema;
    view.fullName = table->fullName;
    view.updateMethod = table->updateMethod;
    for (const String& name : dbtext::SplitNames(Utf8(BStr::Wide(KeyFields)))) {
      if (const int field = schema.FieldIndex(name); field >= 0) {
        view.scope.order.push_back(field);
        continue;
      }
      const auto index = std::find_if(schema.indexes.begin(), schema.indexes.end(),
                                      [&](const TableIndex& i) { return SameText(i.name, name); });
      if (index == schema.indexes.end())
        throw invalid("The table " + schema.name + " has no field or index named " + name);
      for (const String& field : index->fields) view.scope.order.push_back(schema.FieldIndex(field));
    }
    const std::vector<OleVariant> values = KeyValueList(KeyValues ? FromVARIANT(*KeyValues) : OleVariant());
    if (values.size() > view.scope.order.size())
      throw invalid("More key values than key fields were given for the table " + schema.name);
    for (std::size_t i = 0; i < values.size(); ++i) view.scope.fixed.push_back({view.scope.order[i], values[i]});
    // Rows equal in the fields named come in the table's key order.
    for (const int field : schema.KeyFields())
      if (std::find(view.scope.order.begin(), view.scope.order.end(), field) == view.scope.order.end())
        view.scope.order.push_back(field);
    view.providerName = Utf8ToWide("view" + std::to_string(++viewCount_) + "_" + schema.name);
    *TableInfo = database->TableInfo(database->AddView(std::move(view))).Detach();
    return S_OK;
  });
}

HRESULT HostDatabases::RefreshProvider(BSTR DatabaseName, BSTR ProviderName) {
  return Guarded([&] {
    const WideString name = BStr::Wide(DatabaseName), provider = BStr::Wide(ProviderName);
    HostDatabase& database = Known(name);
    const auto lock = database.Lock();
    if (!database.FindProvider(provider))
      throw EOleSysError("The database " + Utf8(name) + " has no provider named " + Utf8(provider), E_INVALIDARG);
    return S_OK;
  });
}

VARIANT_BOOL HostDatabases::HasServerObject(const GUID& ClassID) {
  return ToVariantBool(FindByServerGUID(ClassID) != nullptr);
}

IUnknown* HostDatabases::CreateServerObject(const GUID& ClassID) {
  return SafeCallInterface<IUnknown>(IQAVServer2::IID, [&] { return ServerObject(ClassID); });
}

ComPtr<IUnknown> HostDatabases::ServerObject(const GUID& ClassID) {
  HostDatabase* database = FindByServerGUID(ClassID);
  if (!database) {
    SetErrorMessage("The host has no server object of class " + GUIDToString(ClassID), IQAVServer2::IID, kSource);
    return nullptr;
  }
  ComPtr<HostAppServer> server(NewObject<HostAppServer>(ComPtr<HostDatabases>(this), *database));
  return ComPtr<IUnknown>(static_cast<IAppServer*>(server.get()));
}
