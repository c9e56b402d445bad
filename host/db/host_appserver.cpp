#include "host/db/host_appserver.h"

#include <sqlite3.h>

#include "platform/rtl/text.h"

namespace {

// Field names as a ";"-separated list.
String FieldList(const std::vector<String>& names) {
  String list;
  for (const String& name : names) list += (list.empty() ? "" : ";") + name;
  return list;
}

class HostRowCursor : public RowCursor {
 public:
  explicit HostRowCursor(std::unique_ptr<RowReader> reader) : reader_(std::move(reader)) {}

  bool Next(RowWriter& row) override {
    if (!reader_->Next()) return false;
    reader_->CopyRow(row);
    return true;
  }

 private:
  std::unique_ptr<RowReader> reader_;
};

// One provider's table, query or view, found by its provider name at every
// request, so that the provider follows the database through CloseDatabase
// and a table registered anew.
class HostRowSource : public RowSource {
 public:
  HostRowSource(HostDatabase& database, WideString provider) : database_(database), provider_(std::move(provider)) {}

  void GetFieldDefs(TFieldDefs& defs) override {
    defs.Clear();
    for (const ColumnDef& field : Served().schema.fields) defs.Add(field.name, field.type, field.size, field.required);
  }

  String KeyFields() override {
    const TableSchema& schema = Served().schema;
    std::vector<String> names;
    for (int field : schema.KeyFields()) names.push_back(schema.fields[std::size_t(field)].name);
    return FieldList(names);
  }

  // The table's ordinary indexes under the names of its description; a
  // full-text index is the host's alone.
  void GetIndexDefs(TIndexDefs& defs) override {
    defs.Clear();
    for (const TableIndex& index : Served().schema.indexes) {
      if (index.options & kIndexFullText) continue;
      TIndexOptions options;
      if (index.options & kIndexPrimary) options.Include(ixPrimary);
      if (index.options & kIndexUnique) options.Include(ixUnique);
      if (index.options & kIndexDescending) options.Include(ixDescending);
      if (index.options & kIndexCaseInsensitive) options.Include(ixCaseInsensitive);
      defs.Add(index.name, FieldList(index.fields), options);
    }
  }

  std::unique_ptr<RowCursor> OpenRows(const TParams& params, const String& commandText) override {
    std::shared_ptr<TableRows> rows = Rows();
    if (!commandText.empty())
      throw EDatabaseError("The provider " + WideToUtf8(provider_) +
                           " runs no command text; SQL runs through the database manager (OpenSQL, ExecSQL)");
    std::vector<FieldMatch> matches;
    for (int i = 0; i < params.Count(); ++i) {
      const TParam* param = params[i];
      const int field = rows->Schema().FieldIndex(param->Name());
      if (field < 0)
        throw EDatabaseError("The provider " + WideToUtf8(provider_) + " has no field " + param->Name());
      matches.push_back({field, param->IsNull() ? OleVariant::Null() : param->Value()});
    }
    return std::make_unique<HostRowCursor>(rows->Read(matches));
  }

  void BeginApply() override {
    applying_ = Rows();
    columnsOf_ = nullptr;
    lost_.clear();
    if (applying_->Changeable()) batch_ = std::make_unique<DbSavepoint>(applying_->Database());
  }

  void ApplyChange(const ChangeRecord& change) override {
    CheckLost();
    std::optional<std::int64_t> numbered;
    try {
      numbered = applying_->Apply(MakeChange(change, row_));
    } catch (const EEngineError& e) {
      throw Refusal(e);
    }
    assigned_ = Assigned(numbered);
  }

  // The table's rows take the changes together, so that runs of inserts
  // share statements.
  void ApplyChanges(std::span<const ChangeRecord> changes, ChangeOutcomes& outcomes) override {
    class Feed : public ChangeFeed {
     public:
      Feed(HostRowSource& source, std::span<const ChangeRecord> changes, ChangeOutcomes& outcomes)
          : source_(source), changes_(changes), outcomes_(outcomes) {}
      const RowChange& Make(std::size_t index, RowChange& buffer) override {
        source_.CheckLost();
        return source_.MakeChange(changes_[index], buffer);
      }
      void Applied(std::size_t index, std::optional<std::int64_t> numbered) override {
        outcomes_.Accepted(index, source_.Assigned(numbered));
      }
      bool Refused(std::size_t index, const std::exception& failure) override {
        if (const auto* e = dynamic_cast<const EEngineError*>(&failure))
          return outcomes_.Refused(index, source_.Refusal(*e));
        return outcomes_.Refused(index, failure);
      }

     private:
      HostRowSource& source_;
      std::span<const ChangeRecord> changes_;
      ChangeOutcomes& outcomes_;
    } feed(*this, changes, outcomes);
    applying_->ApplyEach(changes.size(), feed);
  }

  std::vector<std::pair<String, OleVariant>> AssignedValues() override { return std::move(assigned_); }

  void EndApply(bool commit) override {
    // The rows keep the connection that the savepoint needs, so they go last.
    const std::shared_ptr<TableRows> rows = std::move(applying_);
    const std::unique_ptr<DbSavepoint> batch = std::move(batch_);
    if (!batch) return;
    if (!lost_.empty()) {
      if (commit) throw EDatabaseError("The changes were undone: " + lost_);
      return;
    }
    if (!commit) return batch->Rollback();
    // A release that fails leaves the savepoint open, and its end undoes
    // what the failure did not. A commit's failure says which changes.
    const String changes = "the changes to table " + rows->Schema().name;
    try {
      batch->Release();
    } catch (const ENotCommitted& e) {
      throw e.Of(changes);
    } catch (const ECommitInDoubt& e) {
      throw e.Of(changes);
    }
  }

 private:
  HostTable& Served() {
    HostTable* table = database_.FindProvider(provider_);
    if (!table)
      throw EDatabaseError("The provider " + WideToUtf8(provider_) + " of the database " +
                           WideToUtf8(database_.Name()) + " is no longer served");
    return *table;
  }

  void CheckLost() const {
    if (!lost_.empty())
      throw EUpdateError("The change was not applied: an earlier failure ended the transaction (" + lost_ + ")",
                         SQLITE_ABORT);
  }

  // The refusal of a change that the database refused.
  EUpdateError Refusal(const EEngineError& e) {
    // Some failures (a full disk, a lost connection) end the transaction by themselves.
    if (batch_ && !applying_->Database().InTransaction()) lost_ = e.Message();
    return EUpdateError(e.Message(), e.Code());
  }

  // The auto-increment key that the database numbered goes back to the client.
  std::vector<std::pair<String, OleVariant>> Assigned(std::optional<std::int64_t> numbered) const {
    std::vector<std::pair<String, OleVariant>> assigned;
    if (numbered)
      for (const ColumnDef& field : applying_->Fields())
        if (field.autoIncrement) assigned.emplace_back(field.name, OleVariant(*numbered));
    return assigned;
  }

  std::shared_ptr<TableRows> Rows() {
    HostTable& table = Served();
    database_.Rows(table);
    return table.rows;
  }

  // For each field of the table, the position of the delta's field of that
  // name, or -1; the same for all the changes of one delta.
  const std::vector<int>& Columns(const ChangeRecord& change) {
    if (columnsOf_ == &change.Fields()) return columns_;
    columns_.clear();
    for (const ColumnDef& field : applying_->Fields()) columns_.push_back(change.FieldIndex(field.name));
    columnsOf_ = &change.Fields();
    return columns_;
  }

  // The change by the table's fields, in `row`: the new values of the
  // fields it sets (an insert leaves out those without a value, so that
  // they get their defaults), and the values with which the client read the
  // row's key and the fields it changes. Values are read in place where they can be; those views last
  // while the change is applied. `row`'s buffers are kept from change to change.
  const RowChange& MakeChange(const ChangeRecord& change, RowChange& row) {
    const std::vector<int>& columns = Columns(change);
    const std::vector<ColumnDef>& fields = applying_->Fields();
    const std::vector<int>& key = applying_->KeyFields();
    row.kind = change.Kind() == ukInsert   ? ChangeKind::kInsert
               : change.Kind() == ukDelete ? ChangeKind::kDelete
                                           : ChangeKind::kModify;
    row.values.clear();
    row.original.clear();
    if (row.kind == ChangeKind::kInsert) {
      // An insert's field has a value when it is not null.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (columns[i] < 0) {
          row.values.emplace_back();
          continue;
        }
        const dbcore::ValueView view = change.NewView(columns[i]);
        if (view.kind == dbcore::ValueView::Kind::Null) {
          row.values.emplace_back();
        } else if (view.kind != dbcore::ValueView::Kind::Other) {
          row.values.emplace_back(view);
        } else if (OleVariant value = change.NewValue(columns[i]); value.IsNull()) {
          row.values.emplace_back();
        } else {
          row.values.emplace_back(std::move(value));
        }
      }
      return row;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (row.kind == ChangeKind::kModify && columns[i] >= 0 && change.Changed(columns[i]))
        row.values.push_back(NewOf(change, columns[i]));
      else row.values.emplace_back();
    }
    row.original.resize(fields.size());
    auto original = [&](std::size_t i) {
      if (columns[i] >= 0) row.original[i] = OldOf(change, columns[i]);
    };
    if (key.empty()) {
      for (std::size_t i = 0; i < fields.size(); ++i) original(i);
      return row;
    }
    for (int field : key) {
      if (columns[std::size_t(field)] < 0)
        throw EUpdateError("The change does not give the key field " + fields[std::size_t(field)].name +
                               " of table " + applying_->Schema().name + ", so its row cannot be found",
                           SQLITE_NOTFOUND);
      original(std::size_t(field));
    }
    // The conflict rule: a modify finds its row as it was read, in the fields it changes.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!row.values[i].IsEmpty()) original(i);
    return row;
  }

  // A field's new or old value, read in place unless it takes a variant.
  static RowValue NewOf(const ChangeRecord& change, int field) {
    const dbcore::ValueView view = change.NewView(field);
    return view.kind == dbcore::ValueView::Kind::Other ? RowValue(change.NewValue(field)) : RowValue(view);
  }
  static RowValue OldOf(const ChangeRecord& change, int field) {
    const dbcore::ValueView view = change.OldView(field);
    return view.kind == dbcore::ValueView::Kind::Other ? RowValue(change.OldValue(field)) : RowValue(view);
  }

  HostDatabase& database_;
  WideString provider_;
  // While a delta is applied: the rows it goes to, its savepoint (none for
  // rows that take no changes), and why the transaction ended early, if it did.
  std::shared_ptr<TableRows> applying_;
  std::unique_ptr<DbSavepoint> batch_;
  String lost_;
  const TFieldDefs* columnsOf_ = nullptr;
  std::vector<int> columns_;
  RowChange row_{ChangeKind::kInsert, {}, {}};  // the change ApplyChange applies
  // The values the database gave the row of the last insert.
  std::vector<std::pair<String, OleVariant>> assigned_;
};

}  // namespace

HostAppServer::HostAppServer(ComPtr<HostDatabases> databases, HostDatabase& database)
    : databases_(std::move(databases)), database_(database) {
  const auto lock = database_.Lock();
  ServeNewProviders();
}

BSTR HostAppServer::DriverTypeName() { return BStr::Alloc(database_.DriverTypeName()); }

void HostAppServer::ServeNewProviders() {
  auto serve = [&](const HostTable& table) {
    if (!served_.insert(table.providerName).second) return;
    // A table registered anew may spell its name in other letters.
    const String name = WideToUtf8(table.providerName);
    if (!FindProvider(name)) AddProvider(name, std::make_shared<HostRowSource>(database_, table.providerName));
  };
  for (const HostTable& table : database_.Tables()) serve(table);
  for (const HostTable& view : database_.Views()) serve(view);
}

HRESULT HostAppServer::Guard(const GUID& iid, const std::function<void()>& request) {
  return AppServerObject::Guard(iid, [&] {
    const auto lock = database_.Lock();
    ServeNewProviders();
    request();
  });
}

HRESULT HostAppServer::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argError) {
  if (result) VariantInit(result);
  HRESULT answer = S_OK;
  const HRESULT guarded = Guard(IDispatch::IID, [&] {
    answer = AppServerObject::Invoke(id, iid, lcid, flags, params, result, excepInfo, argError);
  });
  return FAILED(guarded) ? guarded : answer;
}
