// TcdsTable's writing through: posts and deletes applied to the server at
// once, deferred (NoApply) or gathered (BeginUpdate, EndUpdate), the state
// checks, and the errors of posting and applying as the application sees
// them.

#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

// ---- posting and applying ----

String KeyViolationMessage(TDataSet* DataSet) {
  const auto* table = dynamic_cast<const TcdsTable*>(DataSet);
  return "Дублирование записей.\r\n" + Format("Таблица \"%s\"", table ? table->TableName() : String());
}

void TcdsTable::SetNoApply(bool Value) {
  FNoApply = Value;
  if (Value && ReadOnly()) SetReadOnly(false);
}

void TcdsTable::Post() {
  Implements::Post();
  WriteThrough();
  DoAfterApplyPost();
  DoAutoIncRefresh();
}

void TcdsTable::DoAfterDelete() {
  WriteThrough();
  Implements::DoAfterDelete();
}

void TcdsTable::WriteThrough() {
  if (FInBulk) {
    if (BulkApplyDue()) ApplyIfChanged(-1);
    return;
  }
  if (!FNoApply) ApplyIfChanged(-1);
}

bool TcdsTable::BulkApplyDue() const { return FDriverType == "BDE" && ChangeCount() % 200 == 0; }

void TcdsTable::ApplyIfChanged(int MaxErrors) {
  if (FNoApply || (!RemoteServer() && !HasAppServer()) || !Active()) return;
  // A pending edit is posted first (and applied by its own post), so that
  // the count below is that of the changes this apply sends.
  CheckBrowseMode();
  const int changes = ChangeCount();
  if (changes == 0) return;
  const int rejected = ApplyUpdates(MaxErrors);
  // Past MaxErrors the server kept none of the changes.
  if (MaxErrors < 0 || rejected <= MaxErrors) FAppliedRecords += changes - rejected;
}

void TcdsTable::BeginUpdate() {
  FInBulk = true;
  FAppliedRecords = 0;
}

int TcdsTable::EndUpdate() {
  CheckPostState();
  FInBulk = false;
  ApplyIfChanged(-1);
  return FAppliedRecords;
}

int TcdsTable::DeleteAllRecords(bool aRefresh) {
  BeginUpdate();
  {
    // A failing delete still ends the bulk, applying what was deleted.
    ScopeGuard endBulk([this] { EndUpdate(); });
    First();
    while (!Eof()) Delete();
    endBulk.Dismiss();
  }
  const int applied = EndUpdate();
  if (applied > 0 && aRefresh) CustomRefresh(false);
  return applied;
}

void TcdsTable::CheckEditState() {
  if (State() != dsEdit && State() != dsInsert) Edit();
}

void TcdsTable::CheckPostState() {
  if (State() == dsEdit || State() == dsInsert) Post();
}

void TcdsTable::CheckCancelState() {
  if (State() == dsEdit || State() == dsInsert) Cancel();
}

void TcdsTable::CheckPostStateModified() {
  if (State() == dsInsert && !Modified()) {
    Cancel();
    return;
  }
  CheckPostState();
}

void TcdsTable::PostErrorHandler(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
  Action = daAbort;
  if (auto* engine = dynamic_cast<EDBClient*>(&E)) {
    if (engine->ErrorCode() == kKeyViolationCode) throw EKeyViolation(DataSet, KeyViolationMessage(DataSet));
    return;
  }
  if (AnsiUpperCase(E.Message()).find("KEY VIOLATION") != String::npos)
    throw EKeyViolation(DataSet, KeyViolationMessage(DataSet));
}

void TcdsTable::ReconcileErrorHandler(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind, TReconcileAction&) {
  const auto* table = dynamic_cast<const TcdsTable*>(DataSet);
  throw EApplyError((table ? table->TableName() : DataSet->Name()) + " " + E.Message());
}
