// The provider fixture's items served with the indexes that a source over a
// real database gives, and a client data set that fetches the records of a
// key beside its own packet read, as the table component's FindKey2 does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/text.h"
#include "tests/db/provider_fixture.h"

inline TIndexDef MakeIndexDef(const String& name, const String& fields, TIndexOptions options) {
  TIndexDef d;
  d.Name = name;
  d.Fields = fields;
  d.Options = options;
  return d;
}

// A row source that adds indexes to another one.
class WithIndexes : public RowSource {
 public:
  WithIndexes(std::shared_ptr<RowSource> rows, std::vector<TIndexDef> indexes)
      : rows_(std::move(rows)), indexes_(std::move(indexes)) {}

  void GetFieldDefs(TFieldDefs& defs) override { rows_->GetFieldDefs(defs); }
  String KeyFields() override { return rows_->KeyFields(); }
  void GetIndexDefs(TIndexDefs& defs) override {
    defs.Clear();
    for (const TIndexDef& d : indexes_) defs.AddIndexDef() = d;
  }
  std::unique_ptr<RowCursor> OpenRows(const TParams& params, const String& commandText) override {
    return rows_->OpenRows(params, commandText);
  }
  void BeginApply() override { rows_->BeginApply(); }
  void ApplyChange(const ChangeRecord& change) override { rows_->ApplyChange(change); }
  void EndApply(bool commit) override { rows_->EndApply(commit); }

 private:
  std::shared_ptr<RowSource> rows_;
  std::vector<TIndexDef> indexes_;
};

// The items 1..count ("items" of the provider fixture) behind a provider
// whose source gives `indexes`.
struct IndexedItems {
  std::shared_ptr<RecordingSource> rows;
  AppServerObject* server = nullptr;
  ComPtr<IAppServer> appServer;

  IndexedItems(int count, std::vector<TIndexDef> indexes)
      : rows(MakeItems(count)), server(NewObject<AppServerObject>()), appServer(server) {
    server->AddProvider("items", std::make_shared<WithIndexes>(rows, std::move(indexes)));
  }
  // The items with a primary index "ID" on their key.
  explicit IndexedItems(int count) : IndexedItems(count, {MakeIndexDef("ID", "ID", {ixPrimary, ixUnique})}) {}

  template <class T = TClientDataSet>
  ObjectPtr<T> Client(int packetRecords = -1) const {
    ObjectPtr<T> ds = MakeObject<T>(nullptr);
    ds->SetAppServer(appServer);
    ds->SetProviderName("items");
    ds->SetPacketRecords(packetRecords);
    return ds;
  }
};

// Fetches the records of a key the way the table component's key search
// does: one [name, value, data type] triple per key field, all the matching
// records, appended without marking the end of the data.
class KeyedClient : public TClientDataSet {
 public:
  using TClientDataSet::TClientDataSet;

  void FetchKey(const String& field, const OleVariant& value) {
    OleVariant params = VarArrayOf({VarArrayOf({OleVariant(Utf8ToWide(field)), value,
                                                OleVariant(std::int32_t(FieldByName(field)->DataType()))})});
    int recs = 0;
    const OleVariant data = DoGetRecords(-1, recs, 0, WideString(), params);
    AddDataPacket(data, false);
  }
};

// Each index definition as "NAME(FIELDS)" and its options' letters
// (Primary, Unique, Descending, Case-insensitive).
inline std::vector<std::string> Indexes(TClientDataSet& ds) {
  std::vector<std::string> out;
  for (int i = 0; i < ds.IndexDefs().Count(); ++i) {
    const TIndexDef& d = ds.IndexDefs()[i];
    out.push_back(d.Name + "(" + d.Fields + ")" + (d.Options.Contains(ixPrimary) ? "P" : "") +
                  (d.Options.Contains(ixUnique) ? "U" : "") + (d.Options.Contains(ixDescending) ? "D" : "") +
                  (d.Options.Contains(ixCaseInsensitive) ? "C" : ""));
  }
  return out;
}

// Posting the record being edited fails with the engine's key violation.
inline void ExpectKeyViolationAtPost(TClientDataSet& ds) {
  try {
    ds.Post();
    ADD_FAILURE() << "a duplicate key was posted";
  } catch (const EDBClient& e) {
    EXPECT_EQ(e.ErrorCode(), kKeyViolationCode);
    EXPECT_EQ(e.Message(), "Key violation.");
  }
}

// The values of `field` of every record held, in the order of `index`.
inline std::vector<std::string> ColumnIn(TClientDataSet& ds, const char* index, const char* field) {
  ds.SetIndexName(index);
  return Column(ds, field);
}
