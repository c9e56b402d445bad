// What the host knows of a table's structure: its fields, its indexes and
// their options, read from the description (IQAVDataset) that a module hands
// over when it registers a table or asks for one to be created.
//
// Only data fields are columns; calculated, lookup and aggregate fields live
// in the module's client tables alone. The fields of the first index are the
// table's key, as they are for the module's tables: rows are changed and
// deleted by them and read in their order.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/db/field_types.h"
#include "platform/rtl/text_types.h"

// Option bits of an index description.
constexpr std::int32_t kIndexPrimary = 1;
constexpr std::int32_t kIndexUnique = 2;
constexpr std::int32_t kIndexDescending = 4;
constexpr std::int32_t kIndexCaseInsensitive = 8;
// A full-text index (the "/t" option of an index string).
constexpr std::int32_t kIndexFullText = 64;

struct ColumnDef {
  String name;
  TFieldType type = ftUnknown;
  std::int32_t size = 0;
  bool required = false;
  // Values come from the database, never from the client.
  bool autoIncrement = false;
};

struct TableIndex {
  String name;
  std::vector<String> fields;
  std::int32_t options = 0;
};

struct TableSchema {
  String name;
  std::vector<ColumnDef> fields;
  std::vector<TableIndex> indexes;

  // The position of a field by name (ignoring letter case); -1 when absent.
  int FieldIndex(std::string_view field) const;
  // The positions of the key fields, in key order.
  std::vector<int> KeyFields() const;
};

// Reads the table name, data fields and indexes of a description; index
// field lists are split at ";" and trimmed. Raises whatever the description
// raises while it is read.
TableSchema ReadTableSchema(IQAVDataset* dataset);
