#include "platform/db/dataset.h"

#include <algorithm>

#include "platform/db/db_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

using dbtext::Fmt;

void DatabaseError(const String& message, const TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), fieldDefs_(this) {}

TDataSet::~TDataSet() {
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->SetDataSet(nullptr);
  DestroyDefaultFields();
  for (TField* f : fields_) f->ForgetDataSet();
  fields_.Clear();
}

void TDataSet::BeforeDestruction() {
  TComponent::BeforeDestruction();
  if (Active()) {
    SetState(dsInactive);
    CloseCursor();
  }
}

void TDataSet::SetActive(bool value) {
  if (ComponentState().Contains(csLoading)) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    {
      ScopeGuard closeOnFailure([&] { CloseCursor(); });
      OpenCursor();
      closeOnFailure.Dismiss();
    }
    SetState(dsBrowse);
    bool any = CursorFirst();
    SetCursorFlags(true, !any);
    DataEvent(deDataSetChange);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!ComponentState().Contains(csDestroying)) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    if (!ComponentState().Contains(csDestroying)) DoAfterClose();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor() { InternalOpen(); }

void TDataSet::CloseCursor() {
  InternalClose();
  DestroyDefaultFields();
  for (TField* f : fields_) f->Bind(-1, nullptr);
  SetCursorFlags(true, true);
}

void TDataSet::CreateFields() {
  if (fields_.Count() == 0) {
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
      const TFieldDef& def = fieldDefs_[i];
      if (def.Attributes.Contains(faHiddenCol)) continue;
      if (!GetFieldClass(def.DataType)) continue;
      def.CreateField(this, this);
    }
    defaultFields_ = true;
  }
}

const TFieldDef& TDataSet::DefinitionFor(const TField& f, const TFieldDefs& defs) const {
  const auto mismatch = [this](const String& message) {
    return EFieldMismatch(Name().empty() ? message : Name() + ": " + message);
  };
  int i = defs.IndexOf(f.FieldName());
  if (i < 0) throw mismatch(Fmt("Field '%s' not found", f.FieldName().c_str()));
  const TFieldDef& def = defs[i];
  bool compatible = def.DataType == f.DataType() ||
                    (f.DataType() == ftGuid && (def.DataType == ftString || def.DataType == ftGuid)) ||
                    (def.DataType == ftGuid && f.DataType() == ftString);
  if (!compatible)
    throw mismatch(Fmt("Type mismatch for field '%s', expecting: %s actual: %s", f.DisplayName().c_str(),
                       FieldTypeName(f.DataType()), FieldTypeName(def.DataType)));
  return def;
}

void TDataSet::CheckFieldsFit(const TFieldDefs& defs) const {
  if (defaultFields_) return;
  for (const TField* f : fields_)
    if (f->IsStored()) DefinitionFor(*f, defs);
}

void TDataSet::BindFields() {
  for (TField* f : fields_) {
    if (!f->IsStored()) {
      f->Bind(-1, nullptr);
      continue;
    }
    f->Bind(DefinitionFor(*f, fieldDefs_).FieldNo - 1, Store());
  }
}

void TDataSet::DestroyDefaultFields() {
  if (!defaultFields_) return;
  defaultFields_ = false;
  for (TField* f : std::vector<TField*>(fields_.begin(), fields_.end()))
    if (f->Owner() == this) f->Free();
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  NoteState();
  modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::InactiveError() const { DatabaseError("Cannot perform this operation on a closed dataset", this); }

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

bool TDataSet::CanModify() const { return true; }

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

void TDataSet::CheckRequiredFields() const {
  for (TField* f : fields_)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseError(Fmt("Field '%s' must have a value", f->DisplayName().c_str()), this);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& handler) {
  for (;;) {
    try {
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (handler) handler(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::SendDataEvent(TDataEvent event, TField* field) {
  if (disableCount_ > 0) {
    if (event == deUpdateState) disabledStateChanged_ = true;
    return;
  }
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->DataEvent(event, field);
}

void TDataSet::DisableControls() {
  if (disableCount_++ == 0) {
    disabledState_ = state_;
    disabledStateChanged_ = false;
  }
  NoteListeners();
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  NoteListeners();
  if (disabledStateChanged_ || disabledState_ != state_) DataEvent(deUpdateState);
  if (state_ != dsInactive) DataEvent(deDataSetChange);
}

TDataSet::ActiveOverride::ActiveOverride(TDataSet& ds, const std::uint8_t* record, TDataSetState state)
    : ds_(ds), saved_(ds.overrideRecord_), savedState_(ds.state_) {
  ds.overrideRecord_ = record;
  ds.state_ = state;
  ds.NoteState();
}

TDataSet::ActiveOverride::~ActiveOverride() {
  ds_.overrideRecord_ = saved_;
  ds_.state_ = savedState_;
  ds_.NoteState();
}

bool TDataSet::RecordAccepted(const std::uint8_t* record) {
  if (!HasFilterEvent()) return true;
  ActiveOverride guard(*this, record, dsFilter);
  bool accept = true;
  OnFilterRecord(this, accept);
  return accept;
}

bool TDataSet::IsEmpty() const {
  if (!Active()) return true;
  if (state_ == dsInsert) return false;
  return currentRecord_ == nullptr;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  bool any = CursorFirst();
  SetCursorFlags(true, !any);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  bool any = CursorLast();
  SetCursorFlags(!any, true);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::NextStep() {
  if (!browsing_ || !quiet_) CheckBrowseMode();
  if (eof_) return;
  DoBeforeScroll();
  bof_ = false;
  eof_ = !CursorNext();
  DataEvent(deDataSetScroll);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0 || (distance > 0 ? eof_ : bof_)) return 0;
  DoBeforeScroll();
  bof_ = eof_ = false;
  int moved = 0;
  if (distance > 0) {
    while (moved < distance && CursorNext()) ++moved;
    eof_ = moved < distance;
  } else {
    while (moved > distance && CursorPrior()) --moved;
    bof_ = moved > distance;
  }
  DataEvent(deDataSetScroll);
  DoAfterScroll();
  return moved;
}

int TDataSet::RecNo() const { return 0; }
void TDataSet::SetRecNo(int) {}
int TDataSet::RecordCount() const { return 0; }
TBookmark TDataSet::GetBookmark() const { return {}; }
bool TDataSet::BookmarkValid(const TBookmark&) const { return false; }
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) const { return 0; }

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  if (!BookmarkValid(bookmark)) DatabaseError("Record not found", this);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  SetCursorFlags(false, false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  if (IsEmpty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
  appending_ = append;
  InternalInitRecord();
  SetState(dsInsert);
  // A failing OnNewRecord cancels the insert.
  FailureGuard cancel([this] {
    InternalCancel();
    SetState(dsBrowse);
    Resync();
  });
  DoOnNewRecord();
  cancel.Dismiss();
  modified_ = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) {
    if (state_ == dsSetKey) SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  Resync();
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ == dsSetKey) {
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  InternalCancel();
  SetState(dsBrowse);
  Resync();
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync();
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  InternalRefresh();
  Resync();
  DoAfterRefresh();
}

void TDataSet::Resync() {
  bool any = CursorResync();
  SetCursorFlags(!any, !any);
  DataEvent(deDataSetChange);
}

void TDataSet::EndEditing() {
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) return;
  DataEvent(deUpdateRecord);
}

TField* TDataSet::FieldByName(const String& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(Fmt("Field '%s' not found", name.c_str()), this);
  return f;
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const String& fieldNames) const {
  for (const String& name : dbtext::SplitNames(fieldNames)) list.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(TStrings& list) const {
  list.Clear();
  for (TField* f : fields_) list.Add(f->FieldName());
}

OleVariant TDataSet::FieldValues(const String& fieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  if (list.size() == 1) return list[0]->Value();
  std::vector<OleVariant> values;
  for (TField* f : list) values.push_back(f->Value());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFilter(const String& text) {
  if (filter_ == text) return;
  filter_ = text;
  if (Active() && filtered_) {
    CheckBrowseMode();
    FilterChanged();
    First();
  }
}

void TDataSet::SetFiltered(bool value) {
  if (filtered_ == value) return;
  if (Active()) CheckBrowseMode();
  filtered_ = value;
  NoteSteps();
  if (Active()) {
    FilterChanged();
    First();
  }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (filterOptions_ == options) return;
  filterOptions_ = options;
  if (Active() && filtered_) {
    CheckBrowseMode();
    FilterChanged();
    First();
  }
}

void TDataSet::SetFieldData(TField* field, dbcore::SlotWriter write) {
  const bool settingKey = state_ == dsSetKey;
  if (state_ != dsEdit && state_ != dsInsert && !settingKey) DatabaseError("Dataset not in edit or insert mode", this);
  if (field->Slot() < 0 || (field->ReadOnly() && !settingKey))
    DatabaseError(Fmt("Field '%s' cannot be modified", field->DisplayName().c_str()), this);
  dbcore::RecordStore& store = *Store();
  const dbcore::Slot& slot = store.Layout()[std::size_t(field->Slot())];
  if (settingKey) {
    write(KeyBuffer(), slot, store.Heap());
    KeyBufferChanged();
    return;
  }
  std::uint8_t* buffer = EditBuffer();
  if (!field->OnValidate) write(buffer, slot, store.Heap());
  else WriteValidated(field, write, buffer, slot);
  modified_ = true;
  if (field->OnChange) field->Changed();
  DataEvent(deFieldChange, field);
}

void TDataSet::WriteValidated(TField* field, dbcore::SlotWriter write, std::uint8_t* buffer, const dbcore::Slot& slot) {
  dbcore::RecordStore& store = *Store();
  // Keep the old image so that a refusing OnValidate leaves the buffer as it was.
  dbcore::RowBuffer saved(store);
  saved.LoadFrom(buffer);
  write(buffer, slot, store.Heap());
  ScopeGuard restoreOnFailure([&] {
    store.ReleaseRefs(buffer);
    std::memcpy(buffer, saved.Data(), store.Layout().RowSize());
    store.AddRefs(buffer);
  });
  field->Validate();
  restoreOnFailure.Dismiss();
}

void TDataSet::AttachField(TField* field) {
  CheckInactive();
  if (!field->FieldName().empty() && FindField(field->FieldName()))
    DatabaseError(Fmt("Duplicate field name '%s'", field->FieldName().c_str()), this);
  fields_.Add(field);
  DataEvent(deFieldListChange);
}

void TDataSet::DetachField(TField* field) {
  fields_.Remove(field);
  DataEvent(deFieldListChange);
}

void TDataSet::AttachDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  NoteListeners();
}

void TDataSet::DetachDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  NoteListeners();
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const { return DefaultFieldClass(type); }

#define QAV_FIRE(event) \
  if (event) event(this)
void TDataSet::DoBeforeOpen() { QAV_FIRE(BeforeOpen); }
void TDataSet::DoAfterOpen() { QAV_FIRE(AfterOpen); }
void TDataSet::DoBeforeClose() { QAV_FIRE(BeforeClose); }
void TDataSet::DoAfterClose() { QAV_FIRE(AfterClose); }
void TDataSet::DoBeforeInsert() { QAV_FIRE(BeforeInsert); }
void TDataSet::DoAfterInsert() { QAV_FIRE(AfterInsert); }
void TDataSet::DoBeforeEdit() { QAV_FIRE(BeforeEdit); }
void TDataSet::DoAfterEdit() { QAV_FIRE(AfterEdit); }
void TDataSet::DoBeforePost() { QAV_FIRE(BeforePost); }
void TDataSet::DoAfterPost() { QAV_FIRE(AfterPost); }
void TDataSet::DoBeforeCancel() { QAV_FIRE(BeforeCancel); }
void TDataSet::DoAfterCancel() { QAV_FIRE(AfterCancel); }
void TDataSet::DoBeforeDelete() { QAV_FIRE(BeforeDelete); }
void TDataSet::DoAfterDelete() { QAV_FIRE(AfterDelete); }
void TDataSet::DoBeforeRefresh() { QAV_FIRE(BeforeRefresh); }
void TDataSet::DoAfterRefresh() { QAV_FIRE(AfterRefresh); }
void TDataSet::DoOnNewRecord() { QAV_FIRE(OnNewRecord); }
#undef QAV_FIRE

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* DataSet) {
  if (dataSet_ == DataSet) return;
  if (dataSet_) {
    dataSet_->DetachDataSource(this);
    RemoveFreeNotification(dataSet_);
  }
  dataSet_ = DataSet;
  if (dataSet_) {
    dataSet_->AttachDataSource(this);
    FreeNotification(dataSet_);
  }
  DataEvent(deUpdateState, nullptr);
}

void TDataSource::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  DataEvent(deUpdateState, nullptr);
}

TDataSetState TDataSource::State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }

void TDataSource::Edit() {
  if (autoEdit_ && State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  if (event == deUpdateState) {
    TDataSetState now = State();
    if (now != state_) {
      state_ = now;
      for (TDataLink* l : std::vector<TDataLink*>(links_)) l->Notify(deUpdateState, nullptr);
      if (OnStateChange) OnStateChange(this);
    }
    return;
  }
  if (!enabled_) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->Notify(event, field);
  if ((event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
       event == deDataSetScroll || event == deLayoutChange) &&
      OnDataChange)
    OnDataChange(this, event == deFieldChange ? field : nullptr);
  if (event == deUpdateRecord && OnUpdateData) OnUpdateData(this);
}

void TDataSource::AddLink(TDataLink* link) { links_.push_back(link); }

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == dataSet_) {
    dataSet_ = nullptr;
    DataEvent(deUpdateState, nullptr);
  }
}

// ---- TDataLink ----

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source_ == source) return;
  if (source_) source_->RemoveLink(this);
  source_ = source;
  if (source_) source_->AddLink(this);
  Notify(deUpdateState, nullptr);
}

bool TDataLink::Active() const { return source_ && source_->State() != dsInactive; }

void TDataLink::Notify(TDataEvent event, TField* field) {
  switch (event) {
    case deUpdateState: {
      bool nowActive = Active();
      if (nowActive != active_) {
        active_ = nowActive;
        ActiveChanged();
      }
      bool nowEditing = source_ && (source_->State() == dsEdit || source_->State() == dsInsert);
      if (nowEditing != editing_) {
        editing_ = nowEditing;
        EditingChanged();
      }
      break;
    }
    case deFieldChange:
    case deRecordChange: RecordChanged(event == deFieldChange ? field : nullptr); break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateData(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
  }
}
