// TcdsTable's copies of structure and records between tables, its loads from
// data sets and files, and its saves to files (the platform's binary data
// packets).
#include <algorithm>

#include "platform/rtl/files.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"
#include "table/cdsTable_lists.h"

namespace {

// Refuses overrides with fewer texts than fields before anything changes.
void CheckOverrides(const TcdsTable& table, OpenArray<String> Fields, OpenArray<String> Values) {
  if (Values.size() < Fields.size())
    throw Exception(Format("Копирование в таблицу \"%s\": %d полей и только %d значений", table.TableName(),
                           int(Fields.size()), int(Values.size())));
}

// Gives each field named in Fields the text at its position in Values
// (checked by CheckOverrides).
void SetOverrides(TcdsTable& table, OpenArray<String> Fields, OpenArray<String> Values) {
  for (std::size_t i = 0; i < Fields.size(); ++i) SetFieldString(table.FieldByName(Fields[i]), Values[i]);
}

// Loads a table file into `table`; a file that does not read, or whose
// fields the table's persistent fields cannot take, raises an error naming
// it (and the field), the table staying as it was.
void LoadTableFile(TcdsTable& table, const String& FileName) {
  try {
    table.LoadFromFile(FileName);
  } catch (const EFieldMismatch& e) {
    throw EDatabaseError(
        Format("Файл \"%s\" не подходит к полям таблицы \"%s\": %s", FileName, table.TableName(), e.Message()));
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(Format("Файл \"%s\" не читается как таблица: %s", FileName, e.Message()));
  }
}

// Leaves edit or insert state after an error: the pending record is posted,
// or cancelled when its post fails too (it is most often the record whose
// post ended the operation), so that the table can end its bulk and move.
void PostOrCancel(TcdsTable& table) {
  try {
    table.CheckPostState();
  } catch (const std::exception&) {
    table.CheckCancelState();
  }
}

}  // namespace

// ---- structure and labels ----

void TcdsTable::CopyFieldDefs(TDataSet* Source, OpenArray<String> ExceptFields) {
  const TFieldDefs& defs = Source->FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs[i];
    const bool excepted = std::any_of(ExceptFields.begin(), ExceptFields.end(),
                                      [&](const String& name) { return SameText(name, def.Name); });
    if (excepted) continue;
    const TField* field = Source->FindField(def.Name);
    if (!field || field->FieldKind() != fkData || dynamic_cast<const TAutoIncField*>(field)) continue;
    if (FieldDefs().IndexOf(def.Name) >= 0) continue;
    FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required());
  }
}

void TcdsTable::SetFieldDisplayLabels(const String& FieldName, const String& DisplayLabel) {
  if (TField* field = FindField(FieldName)) field->SetDisplayLabel(DisplayLabel);
}

void TcdsTable::CopyDisplayLabels(TcdsTable* Source) {
  for (const TField* field : Source->Fields()) SetFieldDisplayLabels(field->FieldName(), field->DisplayLabel());
}

void TcdsTable::initFrom(TcdsTable* cds) {
  for (int i = 0; i < cds->FieldCount(); ++i) {
    TField* field = Fields()[i];
    field->SetVisible(cds->Fields()[i]->Visible());
    field->SetDisplayLabel(cds->Fields()[i]->DisplayLabel());
  }
}

// ---- single records ----

void TcdsTable::CopyTo(TDataSet* Dest) {
  const auto editing = [Dest] { return Dest->State() == dsEdit || Dest->State() == dsInsert || Dest->State() == dsSetKey; };
  if (!editing()) Dest->Edit();
  for (const TField* field : Fields()) {
    TField* target = Dest->FindField(field->FieldName());
    if (IsCopyable(target) && !target->ReadOnly()) target->SetValue(field->Value());
  }
  if (editing()) Dest->Post();
}

void TcdsTable::CopyFieldsTo(TDataSet* ToTable, bool AllFields) {
  for (const TField* field : Fields()) {
    TField* target = ToTable->FindField(field->FieldName());
    if (!IsCopyable(target) || (!AllFields && !target->IsNull())) continue;
    StartEditing(ToTable);
    if (field->IsNull())
      target->Clear();
    else if (dynamic_cast<TDateTimeField*>(target))
      target->SetAsDateTime(field->AsDateTime());
    else
      target->SetAsString(field->AsString());
  }
}

void TcdsTable::CopyRecordTo(TDataSet* ToTable, bool AllFields) {
  ToTable->Append();
  CopyFieldsTo(ToTable, AllFields);
}

void TcdsTable::CopyRecord(bool AllFields, TcdsTable* FromTable) {
  CheckPostState();
  table_lists::ListCopy copy(FromTable ? *FromTable : *this, *this);
  copy.Read();
  Append();
  copy.Write(AllFields);
}

void TcdsTable::CopyRecord1(OpenArray<String> Fields, OpenArray<String> Values, TcdsTable* FromTable) {
  CheckOverrides(*this, Fields, Values);
  CopyRecord(true, FromTable);
  SetOverrides(*this, Fields, Values);
}

void TcdsTable::CopyData(TcdsTable* Source, OpenArray<String> Fields, OpenArray<String> Values) {
  CheckOverrides(*this, Fields, Values);
  table_lists::ListCopy copy(*Source, *this);
  copy.Read();
  CheckEditState();
  copy.Write(false);
  SetOverrides(*this, Fields, Values);
}

// ---- many records ----

void TcdsTable::CopyFrom(TcdsTable* Source, OpenArray<String> Fields, OpenArray<String> Values, bool FreeSource,
                         const TMapProc& MapProc) {
  const ObjectPtr<TcdsTable> owned(FreeSource ? Source : nullptr);
  CheckOverrides(*this, Fields, Values);
  BeginUpdate();
  const ScopeGuard endBulk([this] {
    PostOrCancel(*this);
    EndUpdate();
  });
  Open();
  Source->First();
  // CopyRecord(true, Source) for each record, planned once.
  table_lists::ListCopy copy(*Source, *this);
  while (!Source->Eof()) {
    CheckPostState();
    copy.Read();
    Append();
    copy.Write(true);
    SetOverrides(*this, Fields, Values);
    if (MapProc) MapProc(this);
    CheckPostState();
    Source->Next();
  }
}

int TcdsTable::LoadFromDataSet(TDataSet* Source, int RecordCount) {
  if (Source == this) return 0;
  const bool sourceOpen = Source->Active();
  Source->DisableControls();
  const ScopeGuard restoreSource([&] {
    if (!sourceOpen) Source->Close();
    Source->EnableControls();
  });
  DisableControls();
  const ScopeGuard restoreThis([this] {
    const ScopeGuard enable([this] { EnableControls(); });
    if (!Active()) return;
    PostOrCancel(*this);
    First();
  });
  SetFiltered(false);
  Source->Open();
  if (Source->State() == dsEdit || Source->State() == dsInsert) Source->Post();
  Open();
  if (RecordCount == 0) Source->First();
  int count = 0;
  while (!Source->Eof()) {
    Append();
    for (const TField* from : Source->Fields()) {
      TField* to = FindField(from->FieldName());
      if (!to || IsAutoInc(from) || from->DataType() == ftGuid) continue;
      // A value of the same type goes as it is: through its text a date-time
      // would lose its milliseconds and depend on the locale.
      if (to->DataType() == from->DataType())
        to->SetValue(from->Value());
      else
        to->SetAsString(from->AsString());
    }
    Post();
    if (++count == RecordCount) break;
    Source->Next();
  }
  return count;
}

// ---- files ----

void TcdsTable::LoadFromFileName(const String& FileName, bool CheckFields, const TLoadProc& LoadProc,
                                 const TMapProc& MapProc) {
  if (!FileExists(FileName)) return;
  if (!CheckFields) {
    LoadTableFile(*this, FileName);
    return;
  }
  const ObjectPtr<TcdsTable> loaded(NewObject<TcdsTable>(this));
  LoadTableFile(*loaded, FileName);
  SetNoApply(true);
  for (loaded->First(); !loaded->Eof(); loaded->Next()) {
    bool StopLoad = false;
    if (!LoadProc || LoadProc(loaded.get(), StopLoad)) {
      Append();
      for (const TField* from : loaded->Fields())
        if (TField* to = FindField(from->FieldName())) to->SetValue(from->Value());
      if (MapProc) MapProc(this);
      Post();
    }
    if (StopLoad) break;
  }
}

void TcdsTable::SaveToFileName(const String& FileName) { SaveToFile(FileName, dfBinary); }
