#include "host/db/table_schema.h"

#include "platform/db/db_text.h"
#include "platform/com/error_info.h"
#include "platform/rtl/text.h"

int TableSchema::FieldIndex(std::string_view field) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameText(fields[i].name, field)) return int(i);
  return -1;
}

std::vector<int> TableSchema::KeyFields() const {
  std::vector<int> key;
  if (indexes.empty()) return key;
  for (const String& field : indexes.front().fields)
    if (const int i = FieldIndex(field); i >= 0) key.push_back(i);
  return key;
}

TableSchema ReadTableSchema(IQAVDataset* dataset) {
  TableSchema schema;
  schema.name = WideToUtf8(BStr::Take(dataset->Get_tablename()));
  for (std::int32_t i = 0, n = dataset->Get_FieldCount(); i < n; ++i) {
    // A description that fails says why; its reason refuses the table.
    const ComPtr<IQAVField> field = Adopt(dataset->Get_Field(i));
    if (!field) CheckSafeCallResult(E_FAIL);
    if (field->Get_FieldKind() != fkData) continue;
    ColumnDef column;
    column.name = WideToUtf8(BStr::Take(field->Get_FieldName()));
    // An ordinal the host does not know stays unknown, which no column can store.
    const std::int32_t type = field->Get_DataType();
    column.type = type >= 0 && type < kFieldTypeCount ? static_cast<TFieldType>(type) : ftUnknown;
    column.size = field->Get_Size();
    column.required = field->Get_Required() == 1;
    column.autoIncrement = column.type == ftAutoInc || field.Query<IQAVAutoincField>();
    schema.fields.push_back(std::move(column));
  }
  for (std::int32_t i = 0, n = dataset->Get_IndexCount(); i < n; ++i) {
    const ComPtr<IQAVIndex> index = Adopt(dataset->Get_Index(i));
    if (!index) CheckSafeCallResult(E_FAIL);
    schema.indexes.push_back({WideToUtf8(BStr::Take(index->Get_IndexName())),
                              dbtext::SplitNames(WideToUtf8(BStr::Take(index->Get_IndexFields()))), index->Get_Options()});
  }
  return schema;
}
