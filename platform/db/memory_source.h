// MemoryRowSource: a row source whose rows are held in memory, as values,
// for tables that a host computes or caches rather than reads from a
// database, and for trying a provider without one.
//
// Values are kept in the form of their field's type (as a packet would carry
// them: a text for a string field, an integer for an integer field), and a
// value that does not convert to it is refused.
//
// Rows keep the order in which they were added. A read selects, for each
// parameter named after a field, the rows whose field equals the parameter's
// value (a Null value selects the rows where the field is null); a command
// text is refused. Changes find their row by the key fields, and a change is
// refused when the row is gone, when its key would duplicate another row's
// (error code 0x2601, the key violation of the client-data engine), or when
// one of the fields it changes no longer holds the value the client read
// (the row was changed by someone else since). The changes of a delta are
// undone together when the provider ends the apply without keeping them.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/db/provider.h"
#include "platform/db/record_store.h"

class MemoryRowSource : public RowSource {
 public:
  // `keyFields` is ";"-separated; every name must be one of `fields`.
  MemoryRowSource(const std::vector<TFieldDef>& fields, const String& keyFields);

  // Adds a row with one value per field (Null for a null field). A row whose
  // key another row has already raises EUpdateError (0x2601).
  void AddRow(std::vector<OleVariant> values);
  // The rows, in their order.
  std::size_t RowCount() const { return live_; }
  std::vector<std::vector<OleVariant>> Rows() const;
  // The values of the row with that key (one value per key field); empty when none.
  std::vector<OleVariant> Find(const std::vector<OleVariant>& key) const;
  // Sets a field of the row with that key, as another user of the table would.
  void SetValue(const std::vector<OleVariant>& key, const String& field, const OleVariant& value);

  void GetFieldDefs(TFieldDefs& defs) override;
  String KeyFields() override { return keyFields_; }
  std::unique_ptr<RowCursor> OpenRows(const TParams& params, const String& commandText) override;
  void BeginApply() override;
  void ApplyChange(const ChangeRecord& change) override;
  void EndApply(bool commit) override;

 private:
  using Key = std::vector<OleVariant>;
  struct Slot {
    std::vector<OleVariant> values;
    bool live = true;
  };
  struct Undo {
    std::size_t slot;
    Slot before;
  };
  class Cursor;

  int FieldNumber(const String& name) const;
  // `value` in the form of field `field`'s type.
  OleVariant Normalized(std::size_t field, const OleVariant& value);
  Key KeyOf(const std::vector<OleVariant>& values) const;
  std::size_t SlotOf(const Key& key) const;  // the live slot with that key; throws when none
  void Remember(std::size_t slot);
  void RebuildIndex();

  std::vector<TFieldDef> fields_;
  // A row image of the table's fields, through which values are normalized.
  dbcore::RecordStore scratch_;
  dbcore::RowBuffer scratchRow_;
  String keyFields_;
  std::vector<int> keyPositions_;
  std::vector<Slot> slots_;
  std::size_t live_ = 0;
  std::map<Key, std::size_t> index_;
  // While a delta is applied: the slots as they were before each change,
  // and how many slots there were.
  bool applying_ = false;
  std::vector<Undo> undo_;
  std::size_t slotsBefore_ = 0;
};
