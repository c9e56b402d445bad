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
// move them to and from storage. A provider (fetching packets into the same
// storage, resolving the Delta) builds on these.
#pragma once

#include <memory>

#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "platform/db/record_index.h"

class TStream;

namespace dbcore {
class FilterExpr;
class PacketCodec;
class PacketSource;
}

// The forms of a saved data packet; the engine writes and reads the binary one.
enum TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };

// The client-data engine's error code of a key violation.
constexpr std::int32_t kKeyViolationCode = 0x2601;

class TClientDataSet : public TDataSet {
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
  int ChangeCount() const { return int(liveChanges_); }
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
  void AddDataPacket(const OleVariant& data, bool hitEOF) { AppendData(data, hitEOF); }
  bool ProviderEOF() const { return providerEOF_; }
  // Only dfBinary is supported; the others raise EDatabaseError.
  void SaveToStream(TStream& stream, TDataPacketFormat format = dfBinary) const;
  void LoadFromStream(TStream& stream);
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

  // Key search in the current index.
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

  bool Locate(const String& keyFields, const OleVariant& keyValues, TLocateOptions options) override;
  OleVariant Lookup(const String& keyFields, const OleVariant& keyValues, const String& resultFields) override;

  int RecNo() const override;
  void SetRecNo(int value) override;
  int RecordCount() const override;
  TBookmark GetBookmark() const override;
  bool BookmarkValid(const TBookmark& bookmark) const override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;

  TParams& Params() { return params_; }

  dbcore::RecordStore* Store() const override { return store_.get(); }
  // Bytes of memory the records, their out-of-line values, orders and change log take.
  std::size_t MemoryBytes() const;

 protected:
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
  struct LogEntry {
    std::uint32_t row;
    std::uint32_t original;  // kNoRow when the record has none
    TUpdateStatus kind;      // usUnmodified marks a cancelled entry
  };
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

  friend class dbcore::PacketCodec;

  void BuildStore();
  void BuildIndexes();
  Index* FindIndex(const String& name);
  dbcore::KeySpec KeyFor(const TIndexDef& def) const;
  void SelectCurrentOrder();

  // Cursor.
  void SetCursor(dbcore::RowOrder::Pos pos);
  void ClearCursor();
  bool Visible(const std::uint8_t* row);
  bool InRange(const std::uint8_t* row, bool checkStart, bool checkEnd) const;
  bool BeyondEnd(const std::uint8_t* row) const;
  dbcore::RowOrder::Pos RangeBegin() const;
  dbcore::RowOrder::Pos RangeEnd() const;
  bool SettleForward(dbcore::RowOrder::Pos p);
  bool SettleBackward(dbcore::RowOrder::Pos p);
  bool SimpleView() const { return !range_.active && !HasActiveFilter(); }
  bool HasActiveFilter() const { return Filtered() && (filterExpr_ || HasFilterEvent()); }

  // Storage upkeep.
  void AssignSequence(std::uint32_t row, bool append);
  void Renumber();
  void InsertIntoOrders(std::uint32_t row);
  void EraseFromOrders(std::uint32_t row);
  void CheckUnique(const std::uint8_t* image, std::uint32_t self) const;
  void LoadFrom(dbcore::PacketSource& source);
  void AssignAutoIncrements(std::uint8_t* image);
  void NoteAutoIncrements(const std::uint8_t* image);
  void Log(std::uint32_t row, std::uint32_t original, TUpdateStatus kind);
  void DropLogEntry(std::uint32_t row);
  std::vector<std::uint32_t> VisibleRowsInInsertionOrder() const;

  // Keys.
  KeyBufferState& ActiveKey() const { return const_cast<KeyBufferState&>(keys_[activeKey_]); }
  void BeginKeyEdit(KeyIndex which, bool clear);
  void FillKey(KeyIndex which, const std::vector<OleVariant>& values);
  std::size_t KeyCount(const KeyBufferState& k) const;
  bool SeekKey(const KeyBufferState& k, bool nearest);
  bool FindMatch(const String& keyFields, const OleVariant& keyValues, TLocateOptions options,
                 std::uint32_t& found);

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

  std::vector<LogEntry> log_;
  std::size_t liveChanges_ = 0;
  std::vector<std::int64_t> autoIncNext_;  // per field: the next auto-increment number
  bool readOnly_ = false;
  bool logChanges_ = true;
  bool providerEOF_ = true;
  bool haveData_ = false;  // records exist to open (CreateDataSet or a packet)
  // Per index definition, what loading learnt of the records' order.
  enum class LoadedOrder : std::uint8_t { Unknown, Sorted, SortedWithDuplicates };
  std::vector<LoadedOrder> presorted_;
  TParams params_;
};
