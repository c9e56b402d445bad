// The provider helper: what a host uses to serve tables to client data sets
// through the provider protocol (IAppServer).
//
// A host describes each table it serves as a RowSource over its database:
// the fields of its rows, the fields that identify a row, a way to read the
// rows that match some parameters, a way to apply one insert, change or
// delete, and a bracket (a transaction) around the changes of one delta.
// AppServerObject is an application server made of named providers, each over a
// row source; it answers the seven operations of IAppServer, early-bound and
// late-bound, in the COM error convention, and does everything else itself:
// it writes the rows a source reads into data packets, a packet of the
// requested size at a time, reads the deltas that clients send, hands the
// source their changes (all of a delta together, which by default the
// source applies one by one), and reports each change the source refuses in
// an errors packet.
//
//   AppServerObject* server = NewObject<AppServerObject>();
//   ComPtr<IAppServer> appServer(server);  // the reference that keeps it
//   server->AddProvider("vorn_text", std::make_shared<TableSource>(db, "vorn_text"));
//
// docs/provider.md describes the protocol and the row source's contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/dispatch_object.h"
#include "platform/com/error_info.h"
#include "platform/db/appserver_intf.h"
#include "platform/db/data_packet.h"
#include "platform/db/defs.h"
#include "platform/db/params.h"
#include "platform/db/provider_protocol.h"
#include "platform/db/row_values.h"

class TClientDataSet;

namespace dbcore {
class RecordStore;
}

// Where a row source writes one row that it reads: the values of the row's
// fields, by their position in the source's field definitions. A field that
// is not written is null. Each writer converts its value to the field's type
// (raising EConvertError for a value that does not read as that type, and
// EDatabaseError for a number out of the field's range).
class RowWriter {
 public:
  const TFieldDefs& Fields() const { return defs_; }
  void SetNull(int field);
  void SetInteger(int field, std::int64_t value);
  void SetFloat(int field, double value);
  void SetBoolean(int field, bool value);
  void SetDateTime(int field, TDateTime value);
  // UTF-8 text for text and memo fields; the raw bytes for byte and blob fields.
  void SetText(int field, std::string_view value);
  void SetValue(int field, const OleVariant& value);

 private:
  friend class RowProvider;
  RowWriter(dbcore::RecordStore& store, const TFieldDefs& defs);
  // The row being written, once `field` is known to be one of its fields.
  std::uint8_t* Target(int field) {
    if (!row_ || std::size_t(field) >= fields_.size()) Refuse(field);
    return row_;
  }
  [[noreturn]] void Refuse(int field) const;
  const TFieldDef& Def(int field) const { return *fields_[std::size_t(field)]; }

  dbcore::RecordStore& store_;
  const TFieldDefs& defs_;
  // The definitions by position, looked up once rather than for every value.
  std::vector<const TFieldDef*> fields_;
  std::uint8_t* row_ = nullptr;
};

// One change of a delta as a row source applies it. Fields are the delta's
// own (the client's structure), by position; a source finds its columns by
// their names. An insert has new values, a delete old ones (the record as the
// client read it), a change both.
class ChangeRecord {
 public:
  TUpdateKind Kind() const { return kind_; }
  const TFieldDefs& Fields() const { return defs_; }
  // The position of the field of that name (ignoring letter case), or -1.
  int FieldIndex(std::string_view name) const;
  // Null for a null field, and for the side a change does not have; values
  // come as dbcore::ReadValue gives them (texts as UTF-8 String variants).
  OleVariant NewValue(int field) const;
  OleVariant OldValue(int field) const;
  // The same values read in place (see dbcore::ValueView): no variant for
  // the common kinds, texts and bytes as views of the delta that last while
  // the change is applied. A value of kind Other is read with NewValue or
  // OldValue.
  dbcore::ValueView NewView(int field) const;
  dbcore::ValueView OldView(int field) const;
  bool NewIsNull(int field) const;
  bool OldIsNull(int field) const;
  // For a change, whether the field's new value differs from its old one;
  // for an insert, whether it has a value; for a delete, false.
  bool Changed(int field) const;

 private:
  friend class RowProvider;
  ChangeRecord(const dbcore::RecordStore& store, const TFieldDefs& defs, TUpdateKind kind, const std::uint8_t* newRow,
                const std::uint8_t* oldRow)
      : store_(store), defs_(defs), kind_(kind), new_(newRow), old_(oldRow) {}
  void CheckField(int field) const;

  const dbcore::RecordStore& store_;
  const TFieldDefs& defs_;
  TUpdateKind kind_;
  const std::uint8_t* new_;  // nullptr for a delete
  const std::uint8_t* old_;  // nullptr for an insert
};

// Reads the rows of one request, in order, one at a time.
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // Writes the next row into `row` and answers true, or answers false when
  // no row remains (and is not called again).
  virtual bool Next(RowWriter& row) = 0;
};

// Where a row source that takes the changes of a delta together
// (RowSource::ApplyChanges) reports what became of each, in the order of the
// delta, every change once.
class ChangeOutcomes {
 public:
  virtual ~ChangeOutcomes() = default;
  // The change at `index` is applied; `assigned` as AssignedValues answers
  // it after an insert (empty for other changes).
  virtual void Accepted(std::size_t index, std::vector<std::pair<String, OleVariant>> assigned) = 0;
  // The change is refused for `failure`, whose message and error code the
  // errors packet takes as for a refusal of ApplyChange. Answers whether the
  // apply goes on: false once more changes are refused than the delta
  // allows, and then no further change may be applied or reported.
  virtual bool Refused(std::size_t index, const std::exception& failure) = 0;
};

// A table as a host serves it. Every operation may raise an Exception; the
// provider passes it to the client (reading) or reports it as the refusal of
// the change being applied (ApplyChange).
class RowSource {
 public:
  virtual ~RowSource() = default;

  // The fields of the rows, in order (name, data type, size, required); asked
  // at the start of every read.
  virtual void GetFieldDefs(TFieldDefs& defs) = 0;
  // The ";"-separated names of the fields that identify a row.
  virtual String KeyFields() = 0;
  // The indexes of the table that a client keeps as its local indexes (name,
  // ";"-separated fields, options), asked with the fields; none by default.
  // The provider passes on those a client can keep: over fields of the rows
  // that are not blobs, with names that do not repeat.
  virtual void GetIndexDefs(TIndexDefs& defs) { defs.Clear(); }
  // The rows that `params` select. The parameters a client sends are named
  // after fields: the single parameter with a Null value that a detail table
  // sends before it opens, or one per key field, with the field's value, for
  // the records of a master record or a key search. `commandText`, when not
  // empty, is a command the client asks for in place of the table's own.
  virtual std::unique_ptr<RowCursor> OpenRows(const TParams& params, const String& commandText) = 0;

  // The changes of one delta arrive between BeginApply and EndApply. A
  // change that ApplyChange refuses (by raising) must leave no trace;
  // EndApply(true) keeps the changes it accepted, EndApply(false) undoes
  // them all, and an EndApply(true) that fails must undo them all too. The
  // error code of a refusal is that of an EUpdateError (or EDBClient,
  // EOleSysError, EOSError) raised for it, 0 for any other exception.
  virtual void BeginApply() = 0;
  virtual void ApplyChange(const ChangeRecord& change) = 0;
  // All the changes of the delta, in order, their outcomes reported to
  // `outcomes`. A source may apply several at once (the rows of consecutive
  // inserts in one statement, say) as long as every change is accepted or
  // refused as ApplyChange alone would, no refused change leaves a trace,
  // and nothing is applied after a refusal that stops the apply. An
  // exception that escapes (EAbort) stops it, and EndApply(false) follows.
  // By default each change goes through ApplyChange (and AssignedValues).
  virtual void ApplyChanges(std::span<const ChangeRecord> changes, ChangeOutcomes& outcomes);
  virtual void EndApply(bool commit) = 0;
  // After an insert that ApplyChange accepted: the values the database gave
  // fields of the new row itself (an auto-increment key), by field name, for
  // the client to take into its record. None by default.
  virtual std::vector<std::pair<String, OleVariant>> AssignedValues() { return {}; }
};

// One named provider of an application server: a row source, and what it
// keeps between requests (the read in progress, its parameters).
class RowProvider {
 public:
  RowProvider(String name, std::shared_ptr<RowSource> source);
  RowProvider(const RowProvider&) = delete;
  RowProvider& operator=(const RowProvider&) = delete;
  ~RowProvider();

  const String& Name() const { return name_; }
  RowSource& Source() const { return *source_; }

  // The provider's parameters, as AS_GetParams answers them.
  TParams& Params() { return params_; }
  // Handlers of AS_DataRequest (without one, the answer is Null) and
  // AS_Execute (without one, a command raises EDatabaseError).
  std::function<OleVariant(const OleVariant& data)> OnDataRequest;
  std::function<void(const String& commandText, TParams& params)> OnExecute;

  // The provider's side of the IAppServer operations (see appserver_intf.h).
  OleVariant GetRecords(std::int32_t count, std::int32_t& recsOut, std::int32_t options, const String& commandText,
                        const OleVariant& params);
  // `assigned` receives the values the source gave inserted rows (see
  // docs/provider.md), or stays as it is when it gave none or kept no change.
  OleVariant ApplyUpdates(const OleVariant& delta, std::int32_t maxErrors, std::int32_t& errorCount,
                          OleVariant& assigned);
  // The same for changes already read: `changes` are entries of a change log
  // over `store`, whose rows have the fields `defs`, in the order they are
  // applied. The rows must stay as they are until the call returns.
  OleVariant ApplyChanges(const dbcore::RecordStore& store, const TFieldDefs& defs,
                          std::span<const dbcore::PacketCodec::Change> changes, std::int32_t maxErrors,
                          std::int32_t& errorCount, OleVariant& assigned);
  OleVariant DataRequest(const OleVariant& data);
  OleVariant GetParams() const;
  // `row` is a packet whose first record holds the key fields' values; the
  // answer is a packet of the source's rows with those values.
  OleVariant RowRequest(const OleVariant& row, std::int32_t requestType);
  void Execute(const String& commandText, OleVariant& params);

 private:
  // Writes up to `count` rows of `cursor` (all when negative) into a packet.
  OleVariant ReadPacket(RowCursor* cursor, std::int32_t count, std::int32_t& recsOut, bool& exhausted);

  String name_;
  std::shared_ptr<RowSource> source_;
  TParams params_;
  // The read in progress and the request it belongs to; `readDone_` once
  // its rows are exhausted, so that a further packet of it is empty. A
  // request for all the rows that some parameters select, without grReset,
  // is read on its own and leaves this read as it was.
  std::unique_ptr<RowCursor> cursor_;
  TParams readParams_;
  String readCommand_;
  bool readOpened_ = false;
  bool readDone_ = false;
};

// An application server made of named providers. Hosts may derive from it
// to offer further interfaces beside IAppServer (Implements<AppServerObject, ...>).
// It also answers ILocalAppServer, for clients in its process: a class that
// overrides AS_ApplyUpdates overrides AS_ApplyChanges the same way, or
// declines ILocalAppServer in GetInterface.
class AppServerObject : public DispatchObject<TInterfacedObject, IAppServer, ISupportErrorInfo, ILocalAppServer> {
 public:
  AppServerObject();

  // Adds a provider (names ignore letter case and must be unique).
  RowProvider& AddProvider(const String& name, std::shared_ptr<RowSource> source);
  // nullptr when there is none of that name.
  RowProvider* FindProvider(std::string_view name) const;
  // Raises EDatabaseError "Provider '%s' not found" when there is none.
  RowProvider& ProviderByName(std::string_view name) const;
  std::vector<String> ProviderNames() const;

  // IAppServer, as appserver_intf.h declares it: every operation answers
  // through Guard.
  HRESULT AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, std::int32_t MaxErrors, std::int32_t* ErrorCount,
                          VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT AS_GetRecords(BSTR ProviderName, std::int32_t Count, std::int32_t* RecsOut, std::int32_t Options,
                        BSTR CommandText, VARIANT* Params, VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) override;
  HRESULT AS_GetProviderNames(VARIANT* Result) override;
  HRESULT AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT AS_RowRequest(BSTR ProviderName, VARIANT Row, std::int32_t RequestType, VARIANT* OwnerData,
                        VARIANT* Result) override;
  HRESULT AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params, VARIANT* OwnerData) override;

  // ILocalAppServer: the provider applies the changes where the client holds them.
  const char* BuildIdentity() override { return PlatformBuildIdentity(); }
  HRESULT AS_ApplyChanges(BSTR ProviderName, const LocalChanges& Changes, std::int32_t MaxErrors,
                          std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result) override;

  // S_OK for IAppServer and ILocalAppServer, S_FALSE for any other interface.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

 protected:
  // Runs one request of the early-bound operations of interface `iid` under
  // the boundary guard (SafeCall): an exception becomes its failure code
  // with the error information recorded. A server that must hold a lock
  // around every request, or prepare its providers first, does it here.
  virtual HRESULT Guard(const GUID& iid, const std::function<void()>& request);

 private:
  void AddLateBoundMembers();
  OleVariant ProviderNamesArray() const;

  std::vector<std::unique_ptr<RowProvider>> providers_;
};
