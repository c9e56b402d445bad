// TDataSet, the navigable set of records behind every table, and TDataSource,
// through which controls and linked data sets follow a data set.
//
// TDataSet owns the life cycle: open and close, the state machine (browse,
// edit, insert, set-key, ...), navigation with Bof and Eof, posting and
// cancelling, the field list and the events around each step. Each step runs
// a virtual Do... hook that fires the matching event, so that a descendant
// can act around it and still have the event fire where the inherited
// behaviour does; scrolling alone fires its two events without a hook, so
// that a scan step can see at once that nothing waits on it. Where records
// come from is left to descendants, through the protected Internal...
// operations; TClientDataSet keeps them in memory.
//
// Records are seen through row images in the engine's record format: the
// current record, the edit buffer while editing or inserting, the key buffer
// in set-key state. Fields read the active one.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/defs.h"
#include "platform/db/fields.h"
#include "platform/db/record_store.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

class TDataSet;
class TDataSource;
class TStrings;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

// An opaque position of a record, valid while the record exists.
using TBookmark = std::vector<std::uint8_t>;

// Raises EDatabaseError with the message, prefixed by "Name: " when the
// component has a name (as data-set errors name their data set).
[[noreturn]] void DatabaseError(const String& message, const TComponent* component = nullptr);

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;
  void BeforeDestruction() override;

  // State and life cycle. Setting Active while the component is loading is
  // deferred until Loaded.
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  void Loaded() override;
  // Raise "Cannot perform this operation on a closed (open) dataset".
  void CheckActive() const {
    if (!Active()) InactiveError();
  }
  void CheckInactive() const;

  // Navigation over the visible records (those inside the range and accepted
  // by the filter).
  void First();
  void Last();
  // MoveBy(1), kept inline: a scan takes this step once a record, and
  // within a run of steps the descendant laid out (SetSteps) it takes it
  // alone, while nothing else has a say in a step.
  void Next() {
    if (steps_.next == steps_.end || !PlainStep()) return NextStep();
    const std::uint32_t row = *steps_.next++;
    ++*steps_.offset;
    *steps_.row = row;
    currentRecord_ = steps_.store->Row(row);
    bof_ = false;
  }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records; the number actually moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  // 1-based position of the current record among the visible ones; 0 when none.
  virtual int RecNo() const;
  virtual void SetRecNo(int value);
  virtual int RecordCount() const;

  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& b) { GotoBookmark(b); }
  virtual TBookmark GetBookmark() const;
  // Raises EDatabaseError "Record not found" for a bookmark to a record that is gone.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) const;
  // <0, 0, >0 by position in the current order.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // Editing.
  void Edit();
  void Insert() { BeginInsertAppend(false); }
  void Append() { BeginInsertAppend(true); }
  virtual void Post();
  void Cancel();
  void Delete();
  void Refresh();
  // Every move passes here: browsing, it costs a few tests.
  void CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (state_ != dsBrowse) EndEditing();
  }
  // True once a field of the edited record has been written.
  bool Modified() const { return modified_; }
  virtual bool CanModify() const;
  // Puts the field values of the editors into the record (deUpdateRecord).
  void UpdateRecord();

  // Fields.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const String& name) const { return fields_.FindField(name); }
  // Raises EDatabaseError "Field '%s' not found" (prefixed with the data set's name).
  TField* FieldByName(const String& name) const;
  // The fields named in the ";"-separated list, in its order; a missing name
  // raises as FieldByName does.
  void GetFieldList(std::vector<TField*>& list, const String& fieldNames) const;
  void GetFieldNames(TStrings& list) const;
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  const TFieldDefs& FieldDefs() const { return fieldDefs_; }
  // Refreshes the field definitions from the data (FieldDefs.Update).
  void InitFieldDefs() { InternalInitFieldDefs(); }
  // Refreshes the index definitions from the indexes (IndexDefs.Update).
  virtual void UpdateIndexDefs() {}
  // The value of a field by name, or several as a variant array for a
  // ";"-separated list.
  OleVariant FieldValues(const String& fieldNames) const;
  // Whether the field list came from the field definitions on open (and is
  // freed on close) rather than from persistent fields.
  bool DefaultFields() const { return defaultFields_; }
  // Raises the EFieldMismatch that opening over `defs` would raise for a
  // persistent field: none of its name, or one of a type it cannot hold.
  // Default fields are made anew from whatever definitions the data set
  // opens with.
  void CheckFieldsFit(const TFieldDefs& defs) const;

  // Searching. Locate moves to the first record whose fields equal the
  // values (an array for several fields) and returns whether it found one;
  // Lookup returns the result fields of that record without moving (Null when
  // none matches).
  virtual bool Locate(const String& keyFields, const OleVariant& keyValues, TLocateOptions options) = 0;
  virtual OleVariant Lookup(const String& keyFields, const OleVariant& keyValues, const String& resultFields) = 0;

  // Filtering by expression (Filter with Filtered) or by event.
  const String& Filter() const { return filter_; }
  void SetFilter(const String& text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions options);

  // While disabled, data sources are not told of changes; enabling again
  // tells them once that everything may have changed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // The record image the fields read now (nullptr when there is none), and
  // the store its out-of-line values live in.
  const std::uint8_t* ActiveRecord() const {
    if (browsing_) return currentRecord_;
    if (overrideRecord_) return overrideRecord_;
    switch (state_) {
      case dsInactive: return nullptr;
      case dsEdit:
      case dsInsert: return EditBuffer();
      case dsSetKey: return KeyBuffer();
      default: return currentRecord_;
    }
  }
  virtual dbcore::RecordStore* Store() const { return nullptr; }
  // Internal: writes a field of the active buffer (state checks, OnValidate,
  // OnChange, notifications).
  void SetFieldData(TField* field, dbcore::SlotWriter write);
  // Internal: field-list upkeep by TField::SetDataSet.
  void AttachField(TField* field);
  void DetachField(TField* field);
  // Internal: data-source list upkeep by TDataSource.
  void AttachDataSource(TDataSource* source);
  void DetachDataSource(TDataSource* source);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // The hooks around each step; each fires its event.
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  // Scrolling fires its events and nothing more, so that Next can tell
  // without a call that a step has nothing to run.
  void DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(this);
  }
  void DoAfterScroll() {
    if (AfterScroll) AfterScroll(this);
  }
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnNewRecord();
  // The class of the field made for a type when the fields come from the
  // field definitions.
  virtual TFieldClass GetFieldClass(TFieldType type) const;

  // What a descendant provides. Cursor moves return false when there is no
  // visible record in that direction (the cursor then stays).
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool CursorFirst() = 0;
  virtual bool CursorLast() = 0;
  virtual bool CursorNext() = 0;
  virtual bool CursorPrior() = 0;
  // Re-finds the current record after the data changed; false when the view is empty.
  virtual bool CursorResync() = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // Fills the edit buffer for editing the current record, or a new one.
  virtual void InternalEdit() = 0;
  virtual void InternalInitRecord() = 0;
  // Stores the edit buffer: a new record when inserting (appended or before
  // the current one), else over the current one; the cursor then stands on it.
  virtual void InternalPost() = 0;
  virtual void InternalCancel() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() = 0;
  // The buffer being edited (valid in edit, insert and set-key states).
  virtual std::uint8_t* EditBuffer() const = 0;
  virtual std::uint8_t* KeyBuffer() const = 0;
  // Called after a field of the key buffer was written in set-key state.
  virtual void KeyBufferChanged() {}
  // Called when filter settings change on an open data set.
  virtual void FilterChanged() {}
  // Re-evaluates the filter for a record image: OnFilterRecord is run with
  // the data set on that record (state dsFilter).
  bool RecordAccepted(const std::uint8_t* record);
  bool HasFilterEvent() const { return filtered_ && OnFilterRecord != nullptr; }

  // Internal steps shared by descendants.
  void SetState(TDataSetState state);
  void CheckCanModify() const;
  void CheckRequiredFields() const;
  // Runs an operation (InternalEdit, InternalPost, InternalDelete) that may
  // fail with a database error, giving an error handler the choice of
  // failing, aborting silently or retrying.
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& handler);
  // A scan without controls passes here twice a record: that costs a test.
  void DataEvent(TDataEvent event, TField* field = nullptr) {
    if (!quiet_) SendDataEvent(event, field);
  }
  // Puts Bof and Eof right after the cursor moved.
  void SetCursorFlags(bool bof, bool eof) {
    bof_ = bof;
    eof_ = eof;
  }
  void SetModified(bool m) { modified_ = m; }
  // Lays out the run of records that Next may step to by itself: the rows
  // `rows` of `store`, in order, valid while `changes` of their order stands
  // at its present value. Next keeps the descendant's cursor through
  // `offset` (its place in the order, one up a step) and `row` (the row id).
  // The descendant lays out a run only where a step means the next row of
  // the order and nothing more (no range, link or filter of its own), and
  // clears it (ClearSteps) before its order or store goes away; Next itself
  // takes the run only while browsing, with no data source, filter or
  // scroll event.
  void SetSteps(std::span<const std::uint32_t> rows, const dbcore::RecordStore& store, const std::uint64_t& changes,
                std::uint32_t& offset, std::uint32_t& row) {
    steps_ = StepRun{rows.data(), rows.data() + rows.size(), &changes, changes, &store, &offset, &row};
  }
  void ClearSteps() { steps_.next = steps_.end = nullptr; }
  // The cursor's current record, or nullptr when the view is empty; kept by
  // the descendant as its cursor moves.
  const std::uint8_t* currentRecord_ = nullptr;
  // Creates the default fields from the field definitions (when no
  // persistent fields exist) and binds every field to its record slot.
  void CreateFields();
  void BindFields();
  // The definition in `defs` that the stored field `f` binds to; raises
  // EFieldMismatch when there is none or its type does not fit the field.
  const TFieldDef& DefinitionFor(const TField& f, const TFieldDefs& defs) const;
  void DestroyDefaultFields();
  // Whether the record being inserted goes to the end (Append) rather than
  // before the current record (Insert).
  bool Appending() const { return appending_; }
  // Makes a record image the active one for the guard's life, as filters and
  // searches need to let handlers read a candidate record.
  class ActiveOverride {
   public:
    ActiveOverride(TDataSet& ds, const std::uint8_t* record, TDataSetState state);
    ~ActiveOverride();

   private:
    TDataSet& ds_;
    const std::uint8_t* saved_;
    TDataSetState savedState_;
  };

 private:
  friend class TFieldDef;
  void SendDataEvent(TDataEvent event, TField* field);
  // SetFieldData's write into the edit buffer of a field with OnValidate,
  // which puts the old image back when the handler refuses.
  void WriteValidated(TField* field, dbcore::SlotWriter write, std::uint8_t* buffer, const dbcore::Slot& slot);
  [[noreturn]] void InactiveError() const;
  // Posts or cancels an edit, an insert or a key being set.
  void EndEditing();
  void BeginInsertAppend(bool append);
  void OpenCursor();
  void CloseCursor();
  void Resync();

  // Notes, for the steps a scan takes once a record, what the state and
  // the data sources are: kept by SetState, ActiveOverride and the data
  // source and DisableControls upkeep, the only places that change them.
  void NoteState() {
    browsing_ = state_ == dsBrowse && !overrideRecord_;
    NoteSteps();
  }
  void NoteListeners() {
    quiet_ = disableCount_ == 0 && dataSources_.empty();
    NoteSteps();
  }
  // Kept by NoteState, NoteListeners and SetFiltered.
  void NoteSteps() { plainSteps_ = browsing_ && quiet_ && !filtered_; }
  // Next where the run does not take the step: through the descendant.
  void NextStep();
  // Whether a step within the run needs nothing but the run.
  bool PlainStep() const {
    return plainSteps_ && !eof_ && *steps_.changes == steps_.stamp && !BeforeScroll && !AfterScroll;
  }

  // What SetSteps laid out; `next == end` when there is no run.
  struct StepRun {
    const std::uint32_t* next = nullptr;
    const std::uint32_t* end = nullptr;
    const std::uint64_t* changes = nullptr;
    std::uint64_t stamp = 0;
    const dbcore::RecordStore* store = nullptr;
    std::uint32_t* offset = nullptr;
    std::uint32_t* row = nullptr;
  };
  StepRun steps_;

  TDataSetState state_ = dsInactive;
  // The state is dsBrowse and no record overrides the cursor's: fields read currentRecord_.
  bool browsing_ = false;
  // No data source listens and controls are not disabled: data events go nowhere.
  bool quiet_ = true;
  // Browsing, quiet and not filtered: a step within the run is the run's alone.
  bool plainSteps_ = false;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool appending_ = false;
  bool streamedActive_ = false;
  bool defaultFields_ = false;
  int disableCount_ = 0;
  bool disabledStateChanged_ = false;
  TDataSetState disabledState_ = dsInactive;
  TFields fields_;
  TFieldDefs fieldDefs_;
  String filter_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  std::vector<TDataSource*> dataSources_;
  const std::uint8_t* overrideRecord_ = nullptr;
};

inline const std::uint8_t* TField::Record() const {
  if (slot_ < 0) return nullptr;
  const std::uint8_t* r = dataSet_->ActiveRecord();
  return r && !dbcore::RowAccess::IsNull(r, std::size_t(slot_)) ? r : nullptr;
}

inline const std::uint8_t* TField::InPlaceRecord() const {
  const std::uint8_t* r = dataSet_->ActiveRecord();
  return r && !(r[nullByte_] & nullMask_) ? r : nullptr;
}

inline std::string_view TField::RawBytes() const {
  const std::uint8_t* r = Record();
  return r ? dbcore::RowAccess::Bytes(r, SlotInfo(), *heap_) : std::string_view();
}

// A null field reads as 0 or the empty text, as the getters read it.
inline String TField::AsString() const {
  if (inPlace_ == InPlace::kTextRef) {
    const std::uint8_t* r = InPlaceRecord();
    return r ? TextOf(heap_->Get(dbcore::RowAccess::LoadAt<dbcore::Handle>(r, offset_))) : String();
  }
  if (inPlace_ == InPlace::kText) {
    // A text slot in place holds its length in one byte (kInPlaceLimit).
    const std::uint8_t* r = InPlaceRecord();
    if (!r) return String();
    const std::uint8_t len = r[offset_];
    if (len == 0xFF) return TextOf(heap_->Get(dbcore::RowAccess::LoadAt<dbcore::Handle>(r, offset_ + 1)));
    return TextOf(std::string_view(reinterpret_cast<const char*>(r + offset_ + 1), len));
  }
  return GetAsString();
}

inline std::int32_t TField::AsInteger() const {
  if (inPlace_ == InPlace::kInt32) {
    const std::uint8_t* r = InPlaceRecord();
    return r ? dbcore::RowAccess::LoadAt<std::int32_t>(r, offset_) : 0;
  }
  return GetAsInteger();
}

inline std::int64_t TField::AsLargeInt() const {
  if (inPlace_ == InPlace::kInt32 || inPlace_ == InPlace::kInt64) {
    const std::uint8_t* r = InPlaceRecord();
    if (!r) return 0;
    return inPlace_ == InPlace::kInt32 ? dbcore::RowAccess::LoadAt<std::int32_t>(r, offset_)
                                       : dbcore::RowAccess::LoadAt<std::int64_t>(r, offset_);
  }
  return GetAsLargeInt();
}

inline double TField::AsFloat() const {
  if (inPlace_ == InPlace::kFloat64 || inPlace_ == InPlace::kDateTime) {
    const std::uint8_t* r = InPlaceRecord();
    return r ? dbcore::RowAccess::LoadAt<double>(r, offset_) : 0;
  }
  return GetAsFloat();
}

inline TDateTime TField::AsDateTime() const {
  if (inPlace_ == InPlace::kDateTime) {
    const std::uint8_t* r = InPlaceRecord();
    return r ? dbcore::RowAccess::LoadAt<double>(r, offset_) : 0;
  }
  return GetAsDateTime();
}

// Links a data set to whatever follows it (controls, detail data sets):
// it passes on the data set's notifications as events and virtual calls.
class TDataLink;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* DataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool v) { autoEdit_ = v; }
  // The data set's state, dsInactive without an enabled data set.
  TDataSetState State() const;
  // Starts editing the data set when AutoEdit allows it.
  void Edit();

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  // Internal: notifications from the data set, and link upkeep.
  void DataEvent(TDataEvent event, TField* field);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
  bool Active() const;

  // Called by the data source.
  void Notify(TDataEvent event, TField* field);

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() {}
  virtual void DataSetScrolled() {}
  virtual void RecordChanged(TField*) {}
  virtual void EditingChanged() {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void LayoutChanged() { DataSetChanged(); }

 private:
  friend class TDataSource;
  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
};
