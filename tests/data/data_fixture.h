// What the tests of the framework's data units share: a table description
// over a client data set's fields, as the table component gives one to the
// host (the host tests' description, with the fields and indexes of the
// framework's own description classes), and fields and index descriptions
// made in one call.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "data/dbTools.h"
#include "data/qav_fields.h"
#include "platform/db/client_dataset.h"
#include "tests/host/module_side.h"
#include "tests/support/table_description.h"

namespace data_test {

// A table description over the fields of a data set and a list of index
// descriptions; auto-increment keys are described as such.
class FieldsDataset : public TestDataset {
 public:
  FieldsDataset(TDataSet* fields, WideString table, std::vector<ComPtr<IQAVIndex>> indexes)
      : TestDataset(std::move(table)), fields_(fields), indexes_(std::move(indexes)) {}

  std::int32_t Get_FieldCount() override { return fields_->FieldCount(); }
  IQAVField* Get_Field(std::int32_t Index) override {
    return SafeCallInterface<IQAVField>(IQAVDataset::IID, [&] {
      TField* field = fields_->Fields()[Index];
      if (dynamic_cast<TQAVAutoincField*>(field)) return ComPtr<IQAVField>(NewObject<TQAVAutoIncrementField>(field));
      return ComPtr<IQAVField>(NewObject<TQAVField>(field));
    });
  }
  std::int32_t Get_IndexCount() override { return std::int32_t(indexes_.size()); }
  IQAVIndex* Get_Index(std::int32_t Index) override {
    return SafeCallInterface<IQAVIndex>(IQAVDataset::IID, [&] { return indexes_.at(std::size_t(Index)); });
  }

 private:
  TDataSet* fields_;
  std::vector<ComPtr<IQAVIndex>> indexes_;
};

inline ComPtr<IQAVIndex> Index(const String& name, const String& fields, std::int32_t options) {
  return ComPtr<IQAVIndex>(NewObject<TQAVIndex>(name, fields, options));
}

// A field of class T named `name` in `table`.
template <class T>
T* AddField(TDataSet* table, const String& name, int size = -1) {
  T* field = NewObject<T>(table);
  field->SetFieldName(name);
  if (size >= 0) field->SetSize(size);
  field->SetDataSet(table);
  return field;
}

}  // namespace data_test
