// Table descriptions as a module hands them to the host (IQAVDataset with
// its fields and indexes), for the host's tests and benchmarks.
#pragma once

#include <vector>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/error_info.h"
#include "platform/db/field_types.h"
#include "platform/rtl/object.h"

class TestField : public Implements<TInterfacedObject, IQAVField> {
 public:
  TestField(WideString name, TFieldType type, std::int32_t size = 0, bool required = false,
             TFieldKind kind = fkData)
      : name_(std::move(name)), type_(type), size_(size), required_(required), kind_(kind) {}
  BSTR Get_FieldName() override { return BStr::Alloc(name_); }
  std::int32_t Get_DataType() override { return type_; }
  std::int32_t Get_Size() override { return size_; }
  std::int32_t Get_Required() override { return required_ ? 1 : 0; }
  std::int32_t Get_FieldKind() override { return kind_; }
  BSTR Get_DisplayLabel() override { return BStr::Alloc(name_); }

 private:
  WideString name_;
  TFieldType type_;
  std::int32_t size_;
  bool required_;
  TFieldKind kind_;
};

// The description of an auto-increment key answers the marker interface too.
class TestAutoincField : public Implements<TestField, IQAVAutoincField> {
 public:
  explicit TestAutoincField(WideString name) : Implements(std::move(name), ftInteger) {}
};

class TestIndex : public Implements<TInterfacedObject, IQAVIndex> {
 public:
  TestIndex(WideString name, WideString fields, std::int32_t options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}
  BSTR Get_IndexName() override { return BStr::Alloc(name_); }
  BSTR Get_IndexFields() override { return BStr::Alloc(fields_); }
  std::int32_t Get_Options() override { return options_; }

 private:
  WideString name_, fields_;
  std::int32_t options_;
};

class TestDataset : public Implements<TInterfacedObject, IQAVDataset> {
 public:
  explicit TestDataset(WideString table, WideString fullName = {})
      : table_(std::move(table)), fullName_(std::move(fullName)) {}

  TestDataset* Field(WideString name, TFieldType type, std::int32_t size = 0, bool required = false,
                      TFieldKind kind = fkData) {
    fields_.emplace_back(NewObject<TestField>(std::move(name), type, size, required, kind));
    return this;
  }
  TestDataset* Autoinc(WideString name) {
    fields_.emplace_back(NewObject<TestAutoincField>(std::move(name)));
    return this;
  }
  TestDataset* Index(WideString name, WideString fields, std::int32_t options) {
    indexes_.emplace_back(NewObject<TestIndex>(std::move(name), std::move(fields), options));
    return this;
  }

  BSTR Get_FullName() override { return BStr::Alloc(fullName_); }
  HRESULT Set_FullName(BSTR Value) override {
    fullName_ = BStr::Wide(Value);
    return S_OK;
  }
  BSTR Get_tablename() override { return BStr::Alloc(table_); }
  HRESULT Set_tablename(BSTR Value) override {
    table_ = BStr::Wide(Value);
    return S_OK;
  }
  std::int32_t Get_FieldCount() override { return std::int32_t(fields_.size()); }
  IQAVField* Get_Field(std::int32_t Index) override {
    return SafeCallInterface<IQAVField>(IQAVDataset::IID, [&] { return fields_.at(std::size_t(Index)); });
  }
  std::int32_t Get_IndexCount() override { return std::int32_t(indexes_.size()); }
  IQAVIndex* Get_Index(std::int32_t Index) override {
    return SafeCallInterface<IQAVIndex>(IQAVDataset::IID, [&] { return indexes_.at(std::size_t(Index)); });
  }
  BSTR Get_ProviderName() override { return BStr::Alloc(provider_); }
  HRESULT Set_ProviderName(BSTR Value) override {
    provider_ = BStr::Wide(Value);
    return S_OK;
  }
  std::int32_t AUpdateType() override { return 0; }

 private:
  WideString table_, fullName_, provider_;
  std::vector<ComPtr<IQAVField>> fields_;
  std::vector<ComPtr<IQAVIndex>> indexes_;
};
