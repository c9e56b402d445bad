#include "host/host_appserver.h"

#include <sqlite3.h>

#include "platform/rtl/text.h"

namespace {

// How a row's value goes from its column into a packet: straight from
// SQLite's own value where the field's type allows, through a variant
// otherwise (dates, which SQLite keeps as texts, and the rarer types).
enum class TCopy : std::uint8_t { kInteger, kBoolean, kFloat, kText, kBytes, kVariant };

TCopy CopyOf(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
      return TCopy::kInteger;
    case ftBoolean: return TCopy::kBoolean;
    case ftFloat: case ftSingle: case ftExtended: return TCopy::kFloat;
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid: case ftMemo:
    case ftFmtMemo: case ftWideMemo: case ftOraClob:
      return TCopy::kText;
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes: case ftTypedBinary: case ftParadoxOle:
    case ftDBaseOle: case ftOraBlob:
      return TCopy::kBytes;
    default: return TCopy::kVariant;
  }
}

class THostRowCursor : public TRowCursor {
 public:
  THostRowCursor(std::unique_ptr<TSqliteRowReader> reader, const std::vector<TColumnDef>& fields)
      : reader_(std::move(reader)) {
    copies_.reserve(fields.size());
    for (const TColumnDef& field : fields) copies_.push_back(CopyOf(field.type));
  }

  bool Next(TRowWriter& row) override {
    if (!reader_->Next()) return false;
    const TSqliteStatement& values = reader_->Row();
    for (int i = 0; i < int(copies_.size()); ++i) {
      const int stored = values.ColumnType(i);
      if (stored == SQLITE_NULL) continue;
      const bool number = stored == SQLITE_INTEGER || stored == SQLITE_FLOAT;
      switch (copies_[std::size_t(i)]) {
        case TCopy::kInteger:
          if (stored != SQLITE_INTEGER) break;
          row.SetInteger(i, values.Int64(i));
          continue;
        case TCopy::kBoolean:
          if (stored != SQLITE_INTEGER) break;
          row.SetBoolean(i, values.Int64(i) != 0);
          continue;
        case TCopy::kFloat:
          if (!number) break;
          row.SetFloat(i, values.Double(i));
          continue;
        case TCopy::kText: row.SetText(i, values.Text(i)); continue;
        case TCopy::kBytes: {
          const std::span<const std::uint8_t> bytes = values.Blob(i);
          row.SetText(i, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          continue;
        }
        case TCopy::kVariant: break;
      }
      row.SetValue(i, reader_->Value(i));
    }
    return true;
  }

 private:
  std::unique_ptr<TSqliteRowReader> reader_;
  std::vector<TCopy> copies_;
};

// One provider's table, query or view, found by its provider name at every
// request, so that the provider follows the database through CloseDatabase
// and a table registered anew.
class THostRowSource : public TRowSource {
 public:
  THostRowSource(THostDatabase& database, WideString provider) : database_(database), provider_(std::move(provider)) {}

  void GetFieldDefs(TFieldDefs& defs) override {
    defs.Clear();
    for (const TColumnDef& field : Served().schema.fields) defs.Add(field.name, field.type, field.size, field.required);
  }

  String KeyFields() override {
    const TTableSchema& schema = Served().schema;
    String names;
    for (int field : schema.KeyFields()) names += (names.empty() ? "" : ";") + schema.fields[std::size_t(field)].name;
    return names;
  }

  std::unique_ptr<TRowCursor> OpenRows(const TParams& params, const String& commandText) override {
    std::shared_ptr<TSqliteRowSource> rows = Rows();
    if (!commandText.empty())
      throw EDatabaseError("The provider " + WideToUtf8(provider_) +
                           " runs no command text; SQL runs through the database manager (OpenSQL, ExecSQL)");
    std::vector<TFieldMatch> matches;
    for (int i = 0; i < params.Count(); ++i) {
      const TParam* param = params[i];
      const int field = rows->Schema().FieldIndex(param->Name());
      if (field < 0)
        throw EDatabaseError("The provider " + WideToUtf8(provider_) + " has no field " + param->Name());
      matches.push_back({field, param->IsNull() ? OleVariant::Null() : param->Value()});
    }
    return std::make_unique<THostRowCursor>(rows->Read(matches), rows->Fields());
  }

  void BeginApply() override {
    applying_ = Rows();
    columnsOf_ = nullptr;
    lost_.clear();
    if (!applying_->Database().ReadOnly()) batch_ = std::make_unique<TSqliteSavepoint>(applying_->Database());
  }

  void ApplyChange(const TChangeRecord& change) override {
    if (!lost_.empty())
      throw EUpdateError("The change was not applied: an earlier failure ended the transaction (" + lost_ + ")",
                         SQLITE_ABORT);
    const TRowChange& rowChange = RowChange(change);
    assigned_.clear();
    try {
      applying_->Apply(rowChange);
    } catch (const ESqliteError& e) {
      // Some failures (a full disk, say) make SQLite end the transaction itself.
      if (batch_ && !applying_->Database().InTransaction()) lost_ = e.Message();
      throw EUpdateError(e.Message(), e.Code());
    }
    // An auto-increment key is the row id, which the database numbered.
    if (rowChange.kind == TChangeKind::kInsert)
      for (const TColumnDef& field : applying_->Fields())
        if (field.autoIncrement)
          assigned_.emplace_back(field.name, OleVariant(applying_->Database().LastInsertRowId()));
  }

  std::vector<std::pair<String, OleVariant>> AssignedValues() override { return std::move(assigned_); }

  void EndApply(bool commit) override {
    // The rows keep the connection that the savepoint needs, so they go last.
    const std::shared_ptr<TSqliteRowSource> rows = std::move(applying_);
    const std::unique_ptr<TSqliteSavepoint> batch = std::move(batch_);
    if (!batch) return;
    if (!lost_.empty()) {
      if (commit) throw EDatabaseError("The changes were undone: " + lost_);
      return;
    }
    // A release that fails leaves the savepoint open, and its end undoes the changes.
    if (commit) batch->Release();
    else batch->Rollback();
  }

 private:
  THostTable& Served() {
    THostTable* table = database_.FindProvider(provider_);
    if (!table)
      throw EDatabaseError("The provider " + WideToUtf8(provider_) + " of the database " +
                           WideToUtf8(database_.Name()) + " is no longer served");
    return *table;
  }

  std::shared_ptr<TSqliteRowSource> Rows() {
    THostTable& table = Served();
    database_.Rows(table);
    return table.rows;
  }

  // For each field of the table, the position of the delta's field of that
  // name, or -1; the same for all the changes of one delta.
  const std::vector<int>& Columns(const TChangeRecord& change) {
    if (columnsOf_ == &change.Fields()) return columns_;
    columns_.clear();
    for (const TColumnDef& field : applying_->Fields()) columns_.push_back(change.FieldIndex(field.name));
    columnsOf_ = &change.Fields();
    return columns_;
  }

  // The change by the table's fields, in `row_`: the new values of the
  // fields it sets (an insert leaves out those without a value, so that
  // they get their defaults), and the values with which the client read the
  // row's key. Values are read in place where they can be; those views last
  // while the change is applied. The buffers are kept from change to change.
  const TRowChange& RowChange(const TChangeRecord& change) {
    const std::vector<int>& columns = Columns(change);
    const std::vector<TColumnDef>& fields = applying_->Fields();
    const std::vector<int>& key = applying_->KeyFields();
    row_.kind = change.Kind() == ukInsert   ? TChangeKind::kInsert
                : change.Kind() == ukDelete ? TChangeKind::kDelete
                                            : TChangeKind::kModify;
    row_.values.clear();
    row_.original.clear();
    if (row_.kind == TChangeKind::kInsert) {
      // An insert's field has a value when it is not null.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (columns[i] < 0) {
          row_.values.emplace_back();
          continue;
        }
        const dbcore::ValueView view = change.NewView(columns[i]);
        if (view.kind == dbcore::ValueView::Kind::Null) {
          row_.values.emplace_back();
        } else if (view.kind != dbcore::ValueView::Kind::Other) {
          row_.values.emplace_back(view);
        } else if (OleVariant value = change.NewValue(columns[i]); value.IsNull()) {
          row_.values.emplace_back();
        } else {
          row_.values.emplace_back(std::move(value));
        }
      }
      return row_;
    }
    if (row_.kind == TChangeKind::kModify)
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (columns[i] >= 0 && change.Changed(columns[i])) row_.values.push_back(NewOf(change, columns[i]));
        else row_.values.emplace_back();
      }
    row_.original.resize(fields.size());
    auto original = [&](std::size_t i) {
      if (columns[i] >= 0) row_.original[i] = OldOf(change, columns[i]);
    };
    if (key.empty()) {
      for (std::size_t i = 0; i < fields.size(); ++i) original(i);
      return row_;
    }
    for (int field : key) {
      if (columns[std::size_t(field)] < 0)
        throw EUpdateError("The change does not give the key field " + fields[std::size_t(field)].name +
                               " of table " + applying_->Schema().name + ", so its row cannot be found",
                           SQLITE_NOTFOUND);
      original(std::size_t(field));
    }
    return row_;
  }

  // A field's new or old value, read in place unless it takes a variant.
  static TRowValue NewOf(const TChangeRecord& change, int field) {
    const dbcore::ValueView view = change.NewView(field);
    return view.kind == dbcore::ValueView::Kind::Other ? TRowValue(change.NewValue(field)) : TRowValue(view);
  }
  static TRowValue OldOf(const TChangeRecord& change, int field) {
    const dbcore::ValueView view = change.OldView(field);
    return view.kind == dbcore::ValueView::Kind::Other ? TRowValue(change.OldValue(field)) : TRowValue(view);
  }

  THostDatabase& database_;
  WideString provider_;
  // While a delta is applied: the rows it goes to, its savepoint (none on a
  // read-only database), and why the transaction ended early, if it did.
  std::shared_ptr<TSqliteRowSource> applying_;
  std::unique_ptr<TSqliteSavepoint> batch_;
  String lost_;
  const TFieldDefs* columnsOf_ = nullptr;
  std::vector<int> columns_;
  TRowChange row_{TChangeKind::kInsert, {}, {}};
  // The values the database gave the row of the last insert.
  std::vector<std::pair<String, OleVariant>> assigned_;
};

}  // namespace

THostAppServer::THostAppServer(ComPtr<THostDatabases> databases, THostDatabase& database)
    : databases_(std::move(databases)), database_(database) {
  ServeNewProviders();
}

WideString THostAppServer::DriverTypeName() { return kHostDriverTypeName; }

void THostAppServer::ServeNewProviders() {
  auto serve = [&](const THostTable& table) {
    if (!served_.insert(table.providerName).second) return;
    // A table registered anew may spell its name in other letters.
    const String name = WideToUtf8(table.providerName);
    if (!FindProvider(name)) AddProvider(name, std::make_shared<THostRowSource>(database_, table.providerName));
  };
  for (const THostTable& table : database_.Tables()) serve(table);
  for (const THostTable& view : database_.Views()) serve(view);
}

HRESULT THostAppServer::AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta, std::int32_t MaxErrors,
                                        std::int32_t& ErrorCount, OleVariant& OwnerData, OleVariant& Result) {
  ServeNewProviders();
  return TAppServer::AS_ApplyUpdates(ProviderName, Delta, MaxErrors, ErrorCount, OwnerData, Result);
}

HRESULT THostAppServer::AS_GetRecords(const WideString& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
                                      std::int32_t Options, const WideString& CommandText, OleVariant& Params,
                                      OleVariant& OwnerData, OleVariant& Result) {
  ServeNewProviders();
  return TAppServer::AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData, Result);
}

HRESULT THostAppServer::AS_DataRequest(const WideString& ProviderName, const OleVariant& Data, OleVariant& Result) {
  ServeNewProviders();
  return TAppServer::AS_DataRequest(ProviderName, Data, Result);
}

HRESULT THostAppServer::AS_GetProviderNames(OleVariant& Result) {
  ServeNewProviders();
  return TAppServer::AS_GetProviderNames(Result);
}

HRESULT THostAppServer::AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData, OleVariant& Result) {
  ServeNewProviders();
  return TAppServer::AS_GetParams(ProviderName, OwnerData, Result);
}

HRESULT THostAppServer::AS_RowRequest(const WideString& ProviderName, const OleVariant& Row, std::int32_t RequestType,
                                      OleVariant& OwnerData, OleVariant& Result) {
  ServeNewProviders();
  return TAppServer::AS_RowRequest(ProviderName, Row, RequestType, OwnerData, Result);
}

HRESULT THostAppServer::AS_Execute(const WideString& ProviderName, const WideString& CommandText, OleVariant& Params,
                                   OleVariant& OwnerData) {
  ServeNewProviders();
  return TAppServer::AS_Execute(ProviderName, CommandText, Params, OwnerData);
}

HRESULT THostAppServer::Invoke(DISPID id, const GUID& iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                               OleVariant* result, EXCEPINFO* excepInfo, std::uint32_t* argError) {
  ServeNewProviders();
  return TAppServer::Invoke(id, iid, lcid, flags, params, result, excepInfo, argError);
}
