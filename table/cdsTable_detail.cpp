// TcdsTable's detail tables, which open and close with it (TableList), in a
// walk that refuses a ring; master/detail fetching; and the refreshes that
// come back to the current key.
#include <algorithm>
#include <utility>

#include "interfaces/qav_dbmanager.h"
#include "platform/db/db_text.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

// ---- detail tables, master/detail and refresh ----

namespace {

String CycleMessage(const TcdsTable* table) {
  return Format("Подчинённые таблицы образуют кольцо: таблица \"%s\" (%s) входит в своё же дерево подчинённых",
                table->Fullname(), table->TableName());
}

}  // namespace

TcdsTable::Cascade TcdsTable::PathThrough() const {
  Cascade path = FCascade ? *FCascade : Cascade();
  path.push_back(this);
  return path;
}

int TcdsTable::getTableCount() const { return CountDetails(Cascade()); }

int TcdsTable::CountDetails(const Cascade& above) const {
  Cascade path = above;
  path.push_back(this);
  int count = 0;
  for (const TcdsTable* table : FTableList) {
    if (std::find(path.begin(), path.end(), table) != path.end()) throw Exception(CycleMessage(table));
    count += 1 + table->CountDetails(path);
  }
  return count;
}

void TcdsTable::OpenDetailTables() {
  if (!FOpenDetailTables) return;
  const Cascade path = PathThrough();
  for (TcdsTable* table : std::vector<TcdsTable*>(FTableList)) {
    if (std::find(path.begin(), path.end(), table) != path.end()) throw EOpenError(CycleMessage(table));
    ValueRestorer<const Cascade*> step(table->FCascade, &path);
    auto failed = [table](const String& message) {
      return EOpenError(Format("Внимание! Таблица \"%s\" (%s). \r\nПроизошла ошибка при открытии \"%s\".",
                               table->Fullname(), table->TableName(), message));
    };
    try {
      table->Open();
    } catch (const EOpenError&) {
      throw;
    } catch (const Exception& e) {
      throw failed(e.Message());
    } catch (const std::exception& e) {
      throw failed(e.what());
    }
  }
}

void TcdsTable::DoBeforeClose() {
  Implements::DoBeforeClose();
  const Cascade path = PathThrough();
  for (TcdsTable* table : std::vector<TcdsTable*>(FTableList)) {
    if (std::find(path.begin(), path.end(), table) != path.end()) throw Exception(CycleMessage(table));
    ValueRestorer<const Cascade*> step(table->FCascade, &path);
    table->Close();
  }
}

void TcdsTable::SetMasterSource(TDataSource* AMasterSource, const String& AMasterFields, bool refreshdata) {
  if (!MasterSource() || MasterFields().empty()) throw EEmptyMasterInfo("Отсутствует информация о мастер-таблице");
  if (AMasterSource) {
    SetMasterFields(String());
    TClientDataSet::SetMasterSource(AMasterSource);
    SetMasterFields(AMasterFields);
    SetPacketRecords(0);
  } else {
    TClientDataSet::SetMasterSource(nullptr);
    SetMasterFields(AMasterFields);
    SetPacketRecords(-1);
    // The null master value of the link would select none of all the records.
    Params().Clear();
  }
  if (refreshdata && Active()) CustomRefresh(false);
}

void TcdsTable::ForceCheckDetailRecords() {
  TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
  if (!master || !HasAppServer() || ProviderEOF() || PacketRecords() != 0) return;
  if (!master->Active() || master->IsEmpty() || master->State() == dsInsert) return;
  const std::vector<String> names = dbtext::SplitNames(MasterFields());
  if (names.empty()) return;
  std::vector<OleVariant> values;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TField* field = IndexFields(int(i));
    values.push_back(VarArrayOf({OleVariant(Utf8ToWide(field->FieldName())), master->FieldByName(names[i])->Value(),
                                 OleVariant(std::uint8_t(field->DataType()))}));
  }
  OleVariant params = VarArrayOf(std::move(values));
  int recs = 0;
  ReplaceLinkedRecords(DoGetRecords(-1, recs, 0, WideString(), params));
  if (Active()) First();
}

void TcdsTable::CustomRefresh(bool LocateAfter) {
  ValueRestorer<bool> locate(FLocateAfterRefresh, LocateAfter);
  Refresh();
}

void TcdsTable::RefreshDetail() {
  CancelRange();
  CustomRefresh(false);
}

void TcdsTable::FullRefresh() {
  TQAVAlias& alias = ManagedAlias();
  DBManagerRef(alias.DBManager()).RefreshProvider(Utf8ToWide(alias.Databasename()), Utf8ToWide(ProviderName()));
  if (!Active()) return;
  if (MasterSource() && !MasterFields().empty()) RefreshDetail();
  else Refresh();
}
