// TcdsTable's SQL through the host's database manager: the managed alias,
// runSQL and DeleteX, whose table and field names must stand in SQL text as
// they are.
#include <unicode/uchar.h>
#include <string_view>

#include "data/qav_dbparams.h"
#include "interfaces/qav_dbmanager.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"
#include "table/cdsTable.h"

// ---- SQL ----

namespace {

// A name that may stand in SQL text as it is: letters of any script (as
// ICU classes them), digits and "_", not starting with a digit. Both of the
// host's engines read such a name as one identifier.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size();) {
    const bool first = i == 0;
    char32_t cp;
    if (!DecodeUtf8(name, i, cp)) return false;
    const bool digit = u_isdigit(static_cast<UChar32>(cp));
    if (first && digit) return false;
    if (!digit && cp != U'_' && !u_isalpha(static_cast<UChar32>(cp))) return false;
  }
  return true;
}

// A table name: plain identifiers joined by dots, as a schema's table (main.t).
bool IsPlainTableName(std::string_view name) {
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!IsPlainIdentifier(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

TQAVAlias& TcdsTable::ManagedAlias() const {
  auto* alias = dynamic_cast<TQAVAlias*>(RemoteServer());
  if (!alias || !alias->DBManager())
    throw Exception(Format("Таблица \"%s\" не подключена к менеджеру баз данных хоста", FTableName));
  return *alias;
}

ObjectPtr<TcdsTable> TcdsTable::runSQL(const WideString& SQL, bool live, bool _refresh, int APacketRecords) {
  TQAVAlias& alias = ManagedAlias();
  const DBManagerRef manager = alias.DBManager();
  const WideString database = Utf8ToWide(alias.Databasename());
  if (live) {
    ComPtr<IQAVDataset> description;
    // The manager answers no table both for a query without a result and for
    // a failure, which leaves its reason as the thread's error information;
    // an older reason must not pass for this query's.
    SetErrorInfo(0, nullptr);
    ComPtr<IQAVTableinfo> info = manager.OpenSQL(database, SQL, 0, 0, FModifySQL, description);
    if (!info) {
      ComPtr<IErrorInfo> failure;
      if (GetErrorInfo(0, failure.put()) != S_OK) return nullptr;
      BStr reason;
      failure->GetDescription(reason.put());
      throw EDatabaseError(WideToUtf8(reason.Wide()));
    }
    ObjectPtr<TcdsTable> table = CreateWithInfo(info.get(), &alias, nullptr, description.get());
    table->SetPacketRecords(APacketRecords);
    table->SetCloneTableInfo(info.get());
    table->Open();
    return table;
  }
  const std::int32_t changed = manager.ExecSQL(database, SQL, nullptr, FModifySQL);
  if (changed < 0) throw EDatabaseError(TakeErrorMessage());
  if (changed > 0) manager.RefreshProvider(Utf8ToWide(FDatabasename), Utf8ToWide(ProviderName()));
  if (_refresh) Refresh();
  return nullptr;
}

int TcdsTable::DeleteX(const String& KeyFields, const TArrayOfConst& KeyValues, bool aRefresh) {
  // The string list's delimited text: blanks outside quotes separate names too.
  TStringList split;
  split.SetDelimiter(';');
  split.SetDelimitedText(KeyFields);
  std::vector<String> names;
  for (int i = 0; i < split.Count(); ++i) names.push_back(split.Strings(i));
  if (!IsPlainTableName(FTableName))
    throw Exception(Format("Имя таблицы \"%s\" недопустимо в тексте SQL", FTableName));
  for (const String& name : names)
    if (!IsPlainIdentifier(name))
      throw Exception(Format("Имя поля \"%s\" таблицы \"%s\" недопустимо в тексте SQL", name, FTableName));
  if (names.empty() || names.size() != KeyValues.size())
    throw Exception(Format("Удаление из таблицы \"%s\": %d ключевых полей и %d значений", FTableName,
                           int(names.size()), int(KeyValues.size())));
  TQAVAlias& alias = ManagedAlias();
  String sql = "delete from " + FTableName + " where \r\n";
  for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? "and " : "") + names[i] + "=:" + names[i] + "\r\n";
  TParams params;
  for (std::size_t i = 0; i < names.size(); ++i) AssignParamConst(params.AddParam(), names[i], KeyValues[i]);
  const ComPtr<IQAVParams> wrapped(TQAVParams::CreateWithParams(&params));
  const DBManagerRef manager = alias.DBManager();
  const int count = manager.ExecSQL(Utf8ToWide(alias.Databasename()), Utf8ToWide(sql), wrapped.get(), FModifySQL);
  if (count < 0) throw EDatabaseError(TakeErrorMessage());
  if (count > 0 && aRefresh) FullRefresh();
  return count;
}
