// Tables held in memory alone for the copy, list and file tests: a
// TcdsTable with persistent fields of the classes the test names, created
// empty and open, and the texts of its records.
#pragma once

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "table/cdsTable.h"

namespace tablecopy_test {

using Strings = std::vector<String>;

// A field to make: its name, its class, its size (0 for none) and its kind.
struct FieldShape {
  const char* name;
  TFieldClass make;
  int size = 0;
  TFieldKind kind = fkData;
};

template <class T>
constexpr TFieldClass Class = &CreateFieldOfClass<T>;

// An open, empty table without a server whose fields are made as given.
inline ObjectPtr<TcdsTable> LocalTable(const std::vector<FieldShape>& fields) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  for (const FieldShape& shape : fields) {
    TField* field = shape.make(table.get());
    field->SetFieldName(shape.name);
    if (shape.size) field->SetSize(shape.size);
    field->SetFieldKind(shape.kind);
    field->SetDataSet(table.get());
  }
  table->CreateDataSet();
  return table;
}

// ID integer, NAME string of 20, D date-time.
inline ObjectPtr<TcdsTable> PeopleTable() {
  return LocalTable({{"ID", Class<TIntegerField>}, {"NAME", Class<TStringField>, 20}, {"D", Class<TDateTimeField>}});
}

// Appends and posts a record of fields given by name and text ("" leaves a field null).
inline void AddRecord(TDataSet& table, const std::vector<std::pair<const char*, String>>& values) {
  table.Append();
  for (const auto& [name, text] : values)
    if (!text.empty()) table.FieldByName(name)->SetAsString(text);
  table.Post();
}

// The lines of a string list.
inline Strings Lines(const TStrings& list) {
  Strings lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// The current record as "NAME=text" of every field, null fields as "NAME null".
inline Strings RecordTexts(const TDataSet& table) {
  Strings texts;
  for (const TField* field : table.Fields())
    texts.push_back(field->IsNull() ? field->FieldName() + " null" : field->FieldName() + "=" + field->AsString());
  return texts;
}

// The values of a field over the records, from the first.
inline Strings Column(TDataSet& table, const char* field) {
  Strings values;
  for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
  return values;
}

}  // namespace tablecopy_test
