// What the tests of the framework's data units share: a table description
// over a client data set's fields, as the table component gives one to the
// host, and field descriptions made by hand.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "data/dbTools.h"
#include "data/qav_fields.h"
#include "platform/db/client_dataset.h"

namespace data_test {

// A table description over the fields of a data set and a list of index
// descriptions; auto-increment keys are described as such.
class TFieldsDataset : public Implements<TInterfacedObject, IQAVDataset> {
 public:
  TFieldsDataset(TDataSet* fields, WideString table, std::vector<ComPtr<IQAVIndex>> indexes)
      : fields_(fields), table_(std::move(table)), indexes_(std::move(indexes)) {}

  WideString Get_FullName() override { return table_; }
  HRESULT Set_FullName(const WideString&) override { return S_OK; }
  WideString Get_tablename() override { return table_; }
  HRESULT Set_tablename(const WideString& Value) override {
    table_ = Value;
    return S_OK;
  }
  std::int32_t Get_FieldCount() override { return fields_->FieldCount(); }
  ComPtr<IQAVField> Get_Field(std::int32_t Index) override {
    TField* field = fields_->Fields()[Index];
    if (dynamic_cast<TQAVAutoincField*>(field)) return ComPtr<IQAVField>(NewObject<TQAVAutoIncrementField>(field));
    return ComPtr<IQAVField>(NewObject<TQAVField>(field));
  }
  std::int32_t Get_IndexCount() override { return std::int32_t(indexes_.size()); }
  ComPtr<IQAVIndex> Get_Index(std::int32_t Index) override { return indexes_.at(std::size_t(Index)); }
  WideString Get_ProviderName() override { return provider_; }
  HRESULT Set_ProviderName(const WideString& Value) override {
    provider_ = Value;
    return S_OK;
  }
  std::int32_t AUpdateType() override { return umReplace; }

 private:
  TDataSet* fields_;
  WideString table_, provider_;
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

// A field description as a host writes one.
class TFieldInfo : public Implements<TInterfacedObject, IQAVField> {
 public:
  TFieldInfo(WideString name, TFieldType type, std::int32_t size = 0, bool required = false,
             TFieldKind kind = fkData, WideString label = {})
      : name_(std::move(name)), label_(label.empty() ? name_ : std::move(label)), type_(type), size_(size),
        required_(required), kind_(kind) {}
  WideString Get_FieldName() override { return name_; }
  std::int32_t Get_DataType() override { return type_; }
  std::int32_t Get_Size() override { return size_; }
  std::int32_t Get_Required() override { return required_ ? 1 : 0; }
  std::int32_t Get_FieldKind() override { return kind_; }
  WideString Get_DisplayLabel() override { return label_; }

 private:
  WideString name_, label_;
  TFieldType type_;
  std::int32_t size_;
  bool required_;
  TFieldKind kind_;
};

class TAutoincInfo : public Implements<TFieldInfo, IQAVAutoincField> {
 public:
  using Implements::Implements;
};

}  // namespace data_test
