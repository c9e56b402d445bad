// TClientDataSet: a data set whose records live in memory.
//
// Records are kept in the engine's compact storage. The change log records
// every insert, edit and delete since the data was loaded or the log last
// merged: one entry per changed record, holding its original values, so that
// ChangeCount, UpdateStatus, CancelUpdates, MergeChangeLog and the Delta
// (the changed records as a data packet) all read it.
//
// Orders: the records always have their order of insertion; local indexes
// (IndexDefs, AddIndex, or a field list in IndexFieldNames) are maintained on
// every change, one of them being the current order that navigation, key
// search (FindKey, FindNearest, GotoKey) and ranges use. A unique index
// refuses a post that would duplicate its key with EDBClient code 0x2601.
//
// Data packets are the data set's whole content (structure, records, indexes
// and change log) in the binary format of docs/data-packet-format.md: Data
// reads and writes them as a byte-array variant, AppendData adds the records
// of further packets, and SaveToStream/LoadFromStream and the file forms
// move them to and from storage.
//
// A provider: a data set with a ProviderName and an application server (its
// AppServer, or that of its RemoteServer) fetches its records from the
// provider when it opens, PacketRecords at a time (-1: all at once; 0: the
// structure only), and with FetchOnDemand the next packets as navigation
// reaches the end; ApplyUpdates sends the change log as a delta (or hands it
// as it is to a server in its process that answers ILocalAppServer), merges what
// the server accepted out of the log and hands each rejected change to
// OnReconcileError; Refresh fetches anew and refuses while changes are
// pending. The protocol is described in docs/provider.md.
//
// Master/detail: with a MasterSource and MasterFields, the data set shows
// only the records whose first fields of the current index equal the
// master's fields of its current record; with PacketRecords 0 and
// FetchOnDemand it asks the provider for the records of a master record that
// it holds none of yet, the master's values being the parameters.
#pragma once

#include <functional>
#include <memory>

#include "platform/db/appserver_intf.h"
#include "platform/db/change_log.h"
#include "platform/db/data_packet.h"
#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "platform/db/provider_protocol.h"
#include "platform/db/record_index.h"

class TStream;
class TClientDataSet;
class TCustomRemoteServer;

// Called for each change the server rejected; Action starts as raSkip.
using TReconcileErrorEvent = std::function<void(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                                                TReconcileAction& Action)>;

namespace dbcore {
class FilterExpr;
}

// The forms of a saved data packet; the engine writes and reads the binary one.
enum TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };

// The client-data engine's error code of a key violation.
constexpr std::int32_t kKeyViolationCode = 0x2601;

// The engine's parts live in files named after them: client_dataset.cpp
// (structure, opening and closing), _indexes, _cursor, _editing, _changes
// (the data set's side of the change log), _packets, _keys (key search and
// ranges), _search (Locate, Lookup, filters) and _provider (fetching,
// applying, master/detail).
//
// A component that derives from it (a table of the framework) has the
// protected interface below: the record request behind every fetch, and the
// TDataSet operations the engine implements, which a derived class extends
// by calling them first.
class TClientDataSet : public TDataSet, public dbcore::PacketTable {
 public:
  explicit TClientDataSet(TComponent* AOwner);
  ~TClientDataSet() override;

  // Creates an empty, open data set from FieldDefs (and IndexDefs).
  void CreateDataSet();
  // Removes every record and the change log; the data set stays open.
  void EmptyDataSet();

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  // Whether posts and deletes are recorded in the change log (True by default).
  bool LogChanges() const { return logChanges_; }
  void SetLogChanges(bool v);

  // The change log.
  int ChangeCount() const { return int(log_.Count()); }
  TUpdateStatus UpdateStatus() const;
  void CancelUpdates();
  void MergeChangeLog();
  // Undoes the change of the current record (if it has one).
  void RevertRecord();
  // The changed records with their original values, as a data packet.
  OleVariant Delta() const;

  // Data packets.
  OleVariant Data() const;
  // Replaces the content by a packet (Null or Empty closes the data set) and opens it.
  void SetData(const OleVariant& data);
  // Adds the records of a packet with the same fields; `hitEOF` records that
  // no more packets will follow.
  void AppendData(const OleVariant& data, bool hitEOF);
  // Adds the records of a packet the provider gave beside the data set's own
  // packet read (a key search's, say: DoGetRecords(-1, 0, "", params)).
  // Records the data set holds already (the same key in its primary index)
  // are not added again, now or when the packet read brings them later; and
  // data seen to its end stays so, whatever `hitEOF` says. The packet read
  // itself goes on where it was (docs/provider.md).
  void AddDataPacket(const OleVariant& data, bool hitEOF);
  bool ProviderEOF() const { return provider_.eof; }
  // Only dfBinary is supported; the others raise EDatabaseError.
  void SaveToStream(TStream& stream, TDataPacketFormat format = dfBinary) const;
  // Replaces the content by the stream's packet; a packet that does not read
  // raises "Invalid data packet: ..." and one whose fields the persistent
  // fields cannot take EFieldMismatch, both leaving the data set as it was.
  void LoadFromStream(TStream& stream);
  // Replaces the file atomically (SaveFileAtomically): a failing save leaves
  // the previous file as it was, and a data set that cannot be saved (closed,
  // in edit or insert mode) raises before any file is touched.
  void SaveToFile(const String& fileName, TDataPacketFormat format = dfBinary) const;
  void LoadFromFile(const String& fileName);
  // The packet bytes of the whole content.
  std::string SavePacket() const;
  void LoadPacket(std::string_view bytes);

  // Indexes.
  TIndexDefs& IndexDefs() { return indexDefs_; }
  void UpdateIndexDefs() override;
  const String& IndexName() const { return indexName_; }
  void SetIndexName(const String& name);
  const String& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const String& names);
  // Adds a maintained local index; DescFields and CaseInsFields name the
  // fields of Fields sorted descending or compared without regard to case.
  void AddIndex(const String& name, const String& fields, TIndexOptions options,
                const String& descFields = String(), const String& caseInsFields = String(), int groupingLevel = 0);
  void DeleteIndex(const String& name);
  // The fields of the current index; IndexFields(i) raises "Index field
  // number out of range" (i >= IndexFieldCount).
  int IndexFieldCount() const { return int(currentFields_.size()); }
  TField* IndexFields(int i) const;

  // Key search in the current index. GotoKey, GotoNearest, FindKey and
  // FindNearest, like Locate and Lookup, first fetch the records still on
  // the server when the data set fetches on demand in packets
  // (FetchOnDemand, PacketRecords > 0), so that they search every record.
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  virtual bool FindKey(const std::vector<OleVariant>& keyValues);
  void FindNearest(const std::vector<OleVariant>& keyValues);
  // Whether searches and ranges exclude the key itself (the setting of the key being edited).
  bool KeyExclusive() const;
  void SetKeyExclusive(bool v);
  // How many index fields the key being edited uses (all by default).
  int KeyFieldCount() const;
  void SetKeyFieldCount(int n);

  // Ranges over the current index.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<OleVariant>& startValues, const std::vector<OleVariant>& endValues);
  bool HasRange() const { return range_.active; }

  // Locate and Lookup go through an index whose leading fields are the
  // located ones when there is one that can narrow the search under the
  // options (a case-insensitive search needs case-insensitive text fields),
  // and compare each record it yields under the options; otherwise they read
  // the current order. Either way they find the first matching record of the
  // current order.
  bool Locate(const String& keyFields, const OleVariant& keyValues, TLocateOptions options) override;
  OleVariant Lookup(const String& keyFields, const OleVariant& keyValues, const String& resultFields) override;

  int RecNo() const override;
  void SetRecNo(int value) override;
  int RecordCount() const override;
  TBookmark GetBookmark() const override;
  bool BookmarkValid(const TBookmark& bookmark) const override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;

  TParams& Params() { return params_; }

  // The provider.
  TCustomRemoteServer* RemoteServer() const { return provider_.remoteServer; }
  void SetRemoteServer(TCustomRemoteServer* server);
  const String& ProviderName() const { return provider_.name; }
  void SetProviderName(const String& name);
  // The application server set, or else the remote server's (connected for
  // the purpose); nil when there is neither.
  ComPtr<IAppServer> AppServer();
  void SetAppServer(ComPtr<IAppServer> server);
  // Whether the data set holds an application server now (without connecting).
  bool HasAppServer() const { return static_cast<bool>(provider_.appServer); }
  // Records per packet: -1 all, 0 none (the structure only), n > 0 n at a time.
  int PacketRecords() const { return provider_.packetRecords; }
  void SetPacketRecords(int count);
  bool FetchOnDemand() const { return provider_.fetchOnDemand; }
  void SetFetchOnDemand(bool value) { provider_.fetchOnDemand = value; }
  // A command the provider runs in place of its own (when not empty).
  const String& CommandText() const { return provider_.commandText; }
  void SetCommandText(const String& text);
  // Fetches the next packet and adds its records; how many it held (0 once
  // the provider has reported the end of its data).
  int GetNextPacket();
  // Replaces Params by the provider's parameters.
  void FetchParams();
  // Has the provider run CommandText (or its own command) with Params.
  void Execute();
  OleVariant DataRequest(const OleVariant& data);
  // Sends the change log to the provider, which stops once more than
  // MaxErrors changes failed (-1: never) and then keeps none of them. The
  // changes the server kept leave the log; each rejected one goes to
  // OnReconcileError in the log's order. An exception raised by the handler
  // goes to the application's exception handler and ends the reconciliation.
  // Returns the number of rejected changes.
  int ApplyUpdates(int MaxErrors);
  TReconcileErrorEvent OnReconcileError;
  // Internal: the remote server has connected or is disconnecting.
  void RemoteServerConnected(TCustomRemoteServer* server, bool connecting);

  // Master/detail.
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(TDataSource* source);
  const String& MasterFields() const { return masterFields_; }
  void SetMasterFields(const String& fields);
  // The two sides of the link: the master's fields named by MasterFields,
  // and as many fields of this data set's current index, from its first.
  // Both lists are empty when the data set is not linked.
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  dbcore::RecordStore* Store() const override { return store_.get(); }
  // Bytes of memory the records, their out-of-line values, orders and change log take.
  std::size_t MemoryBytes() const;

 protected:
  // The record request behind every fetch: AS_GetRecords of the provider.
  // Params goes in packed (PackParams) and comes back as the provider left it.
  virtual OleVariant DoGetRecords(int Count, int& RecsOut, int Options, const WideString& CommandText,
                                  OleVariant& Params);
  // The last step of a detail check made on demand of a descendant: the
  // records of `packet` (a data packet of the provider) take the place of
  // those the data set holds for the master's current record. Refused, as
  // Refresh refuses, while the change log holds changes.
  void ReplaceLinkedRecords(const OleVariant& packet);
  // TDataSet's operations over the engine's records, orders and change log.
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool CursorFirst() override;
  bool CursorLast() override;
  bool CursorNext() override;
  bool CursorPrior() override;
  bool CursorResync() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalEdit() override;
  void InternalInitRecord() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  std::uint8_t* EditBuffer() const override { return const_cast<std::uint8_t*>(edit_.Data()); }
  std::uint8_t* KeyBuffer() const override;
  void FilterChanged() override;
  void KeyBufferChanged() override { ActiveKey().modified = true; }
  bool CanModify() const override { return !readOnly_; }

 private:
  // Raises EDatabaseError unless the content can be saved in `format` now.
  void CheckCanSave(TDataPacketFormat format) const;
  struct Index {
    TIndexDef def;
    dbcore::RecordIndex order;
  };
  // kiProbe holds the values of a Locate or Lookup while they are compared.
  enum KeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiProbe, kKeyBuffers };
  struct KeyBufferState {
    dbcore::RowBuffer buffer;
    int fieldCount = 0;  // 0: all fields of the current index
    bool exclusive = false;
    bool modified = false;
  };
  struct Range {
    bool active = false;
    dbcore::RowBuffer start, end;
    std::size_t startCount = 0, endCount = 0;
    bool startExclusive = false, endExclusive = false;
  };
  static constexpr std::uint32_t kNoRow = dbcore::ChangeLog::kNoRow;
  // Where the records come from when a provider gives them.
  struct ProviderSettings {
    TCustomRemoteServer* remoteServer = nullptr;
    String name, commandText;
    ComPtr<IAppServer> appServer;
    bool appServerSet = false;  // given by SetAppServer rather than asked of the remote server
    int packetRecords = -1;
    bool fetchOnDemand = true;
    bool eof = true;  // the provider has no more records to give
    // Records were added beside the open packet read, which may bring them again.
    bool rowsBesideRead = false;
  };
  // Follows the master's data source for the master/detail link.
  class MasterLink : public TDataLink {
   public:
    explicit MasterLink(TClientDataSet& detail) : detail_(detail) {}

   protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TField* field) override;

   private:
    TClientDataSet& detail_;
  };
  // The restriction of a linked detail: the master's values over the first
  // `count` fields of the current index.
  struct LinkRange {
    bool active = false;
    dbcore::RowBuffer key;
    std::size_t count = 0;
  };

  // What the packet codec reads and loads (dbcore::PacketTable).
  const TFieldDefs& PacketFieldDefs() const override { return FieldDefs(); }
  const TIndexDefs& PacketIndexDefs() const override { return indexDefs_; }
  const dbcore::RecordStore& PacketStore() const override { return *store_; }
  const dbcore::ChangeLog& PacketLog() const override { return log_; }
  std::vector<std::uint32_t> PacketRows() const override;
  dbcore::RecordStore& ResetStructure(const std::vector<TFieldDef>& fields,
                                      const std::vector<TIndexDef>& indexes) override;
  void RowsLoaded(const std::vector<dbcore::ChangeLog::Entry>& log, std::vector<std::uint32_t> insertionOrder,
                  std::vector<dbcore::LoadedOrder> indexOrders) override;

  void BuildStore();
  void BuildIndexes();
  Index* FindIndex(const String& name);
  dbcore::KeySpec KeyFor(const TIndexDef& def) const;
  void SelectCurrentOrder();
  // After IndexName or IndexFieldNames changed: an open data set drops its
  // range, takes the new order and shows it from the current record.
  void OrderChanged();

  // Cursor.
  // Where the view is the order itself, Next steps through the rest of the
  // block without a call.
  void SetCursor(dbcore::RowOrder::Pos pos) {
    const dbcore::RowOrder& o = current_->Order();
    pos_ = pos;
    curRow_ = o.RowAt(pos);
    currentRecord_ = store_->Row(curRow_);
    if (SimpleView()) SetSteps(o.RowsAfter(pos), *store_, o.Changes().Value(), pos_.offset, curRow_);
    else ClearSteps();
  }
  void ClearCursor();
  bool Visible(const std::uint8_t* row);
  bool InRange(const std::uint8_t* row, bool checkStart, bool checkEnd) const;
  bool BeyondEnd(const std::uint8_t* row) const;
  dbcore::RowOrder::Pos RangeBegin() const;
  dbcore::RowOrder::Pos RangeEnd() const;
  bool SettleForward(dbcore::RowOrder::Pos p);
  bool SettleBackward(dbcore::RowOrder::Pos p);
  bool Bounded() const { return range_.active || link_.active; }
  bool SimpleView() const { return !Bounded() && !HasActiveFilter(); }
  bool HasActiveFilter() const { return Filtered() && (filterExpr_ || HasFilterEvent()); }

  // Storage upkeep.
  // Returns whether the row went after every other in the order of insertion.
  bool AssignSequence(std::uint32_t row, bool append);
  void Renumber();
  // `lastInserted`: the row's sequence number is past every other row's.
  void InsertIntoOrders(std::uint32_t row, bool lastInserted = false);
  void EraseFromOrders(std::uint32_t row);
  void CheckUnique(const std::uint8_t* image, std::uint32_t self) const;
  void LoadFrom(dbcore::PacketSource& source);
  // Takes the structure, records and change log of a data set that a packet
  // was read into, leaving it without records.
  void TakeContent(TClientDataSet& loaded);
  void AssignAutoIncrements(std::uint8_t* image);
  void NoteAutoIncrements(const std::uint8_t* image);
  std::vector<std::uint32_t> VisibleRowsInInsertionOrder() const;
  // Adds the records of a packet and places them in every order; the cursor
  // keeps its record. With `skipHeld`, records whose key the primary index
  // holds already are left out. Returns how many the packet held.
  std::size_t AppendRows(std::string_view packet, bool skipHeld = false);
  // After records were added: the cursor settles and the data sources hear of it.
  void ShowAddedRecords();
  // Removes every record and the change log.
  void ClearRecords();
  // Undoes one change of the log and puts its record back in the orders.
  void RevertLogEntry(std::uint32_t at);

  // Provider.
  bool CanFetch() const {
    return !provider_.name.empty() && (provider_.appServer || provider_.remoteServer);
  }
  ComPtr<IAppServer> CheckedAppServer();
  // Fills the closed data set with the first packet of a new read.
  void OpenFromProvider();
  // Fetches the next packet and adds its records; how many there were.
  std::size_t FetchNextPacket();
  // While navigating: whether the provider has more to give on demand.
  bool CanFetchOnDemand() const;
  // Fetches every packet the provider has still to give on demand; how many
  // records they held.
  std::size_t FetchRestOnDemand();
  // Before a search: the records still on the server come first.
  void FetchRestForSearch();
  void RefreshFromProvider();
  // Writes the values the server gave inserted records (the OwnerData of
  // its apply reply, docs/provider.md) into the records of `changes`.
  void TakeAssignedValues(const OleVariant& assigned, const std::vector<std::uint32_t>& changes);
  // Reconciles the answer to a delta of `changes` (their log positions).
  int Reconcile(const OleVariant& errors, int errorCount, int maxErrors, const std::vector<std::uint32_t>& changes);

  // Master/detail.
  bool Linked() const;
  // Takes the master's current values as the link's restriction; with
  // `notify`, when they changed, moves to the first linked record and tells
  // the data sources.
  void UpdateMasterLink(bool notify);
  // Fetches the records of the master's current record when the detail
  // holds none of them and fetches on demand.
  void CheckDetailRecords();
  // Gives a new record the master's values in its link fields.
  void FillLinkFields();

  // Keys.
  KeyBufferState& ActiveKey() const { return const_cast<KeyBufferState&>(keys_[activeKey_]); }
  void BeginKeyEdit(KeyIndex which, bool clear);
  void FillKey(KeyIndex which, const std::vector<OleVariant>& values);
  std::size_t KeyCount(const KeyBufferState& k) const;
  bool SeekKey(const KeyBufferState& k, bool nearest);
  // The first record of the current order whose fields match: its row and
  // its position in the current order.
  bool FindMatch(const String& keyFields, const OleVariant& keyValues, TLocateOptions options,
                 std::uint32_t& found, dbcore::RowOrder::Pos& at);
  // How an index narrows a search of `fields` under Locate's options.
  struct Narrowing {
    const dbcore::RecordIndex* index = nullptr;
    std::size_t count = 0;     // leading key fields compared
    bool partialLast = false;  // the last of them as a prefix
  };
  Narrowing NarrowingFor(const std::vector<TField*>& fields, bool ignoreCase, bool partial) const;

  std::unique_ptr<dbcore::RecordStore> store_;
  dbcore::RecordIndex insertionOrder_;
  std::vector<std::unique_ptr<Index>> indexes_;
  std::unique_ptr<Index> fieldListIndex_;  // the order that IndexFieldNames asks for
  dbcore::RecordIndex* current_ = &insertionOrder_;
  std::vector<TField*> currentFields_;
  String indexName_, indexFieldNames_;
  TIndexDefs indexDefs_;

  dbcore::RowOrder::Pos pos_;
  std::uint32_t curRow_ = kNoRow;
  dbcore::RowBuffer edit_;
  KeyBufferState keys_[kKeyBuffers];
  KeyIndex activeKey_ = kiLookup;
  Range range_;
  std::unique_ptr<dbcore::FilterExpr> filterExpr_;

  dbcore::ChangeLog log_;
  std::vector<std::int64_t> autoIncNext_;  // per field: the next auto-increment number
  std::vector<std::size_t> autoIncSlots_;  // the auto-increment fields' slots
  bool readOnly_ = false;
  bool logChanges_ = true;
  bool haveData_ = false;  // records exist to open (CreateDataSet or a packet)
  // Per index definition, what loading learnt of the records' order.
  std::vector<dbcore::LoadedOrder> presorted_;
  TParams params_;

  ProviderSettings provider_;
  MasterLink masterLink_{*this};
  String masterFields_;
  LinkRange link_;
};
