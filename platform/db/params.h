// Parameters of queries and provider requests: TParams, an ordered list of
// named TParam values, each with a data type, a kind (input, output, ...),
// and size, precision and scale for the server's benefit.
//
// A parameter's value is an OleVariant. Changing the data type converts the
// value to the new type (or clears it when it does not convert); a value set
// while the type is still ftUnknown gives the parameter the variant's type.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/field_types.h"
#include "platform/rtl/object.h"

class TParams;

class TParam : public TPersistent {
 public:
  explicit TParam(TParams* collection = nullptr);

  TParams* Collection() const { return collection_; }
  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type);
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType type) { paramType_ = type; }
  int Precision() const { return precision_; }
  void SetPrecision(int v) { precision_ = v; }
  int NumericScale() const { return numericScale_; }
  void SetNumericScale(int v) { numericScale_ = v; }
  int Size() const { return size_; }
  void SetSize(int v) { size_ = v; }

  const OleVariant& Value() const { return value_; }
  void SetValue(const OleVariant& v);
  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
  // Whether a value was ever assigned.
  bool Bound() const { return bound_; }
  void Clear() { value_ = OleVariant::Null(); }

  String AsString() const { return IsNull() ? String() : VarToStr(value_); }
  void SetAsString(const String& v) { SetTyped(ftString, OleVariant(v)); }
  std::int32_t AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
  void SetAsInteger(std::int32_t v) { SetTyped(ftInteger, OleVariant(v)); }
  std::int64_t AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
  void SetAsLargeInt(std::int64_t v) { SetTyped(ftLargeint, OleVariant(v)); }
  double AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
  void SetAsFloat(double v) { SetTyped(ftFloat, OleVariant(v)); }
  bool AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
  void SetAsBoolean(bool v) { SetTyped(ftBoolean, OleVariant(v)); }
  TDateTime AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetTyped(ftDateTime, OleVariant::FromDate(v)); }
  void SetAsDate(TDateTime v) { SetTyped(ftDate, OleVariant::FromDate(v)); }
  WideString AsWideString() const { return IsNull() ? WideString() : VarToWideStr(value_); }
  void SetAsWideString(const WideString& v) { SetTyped(ftWideString, OleVariant(v)); }
  // A byte-array value, as blobs travel.
  void SetAsBlob(const std::vector<std::uint8_t>& bytes);

  void Assign(TPersistent* Source) override;

 private:
  void SetTyped(TFieldType type, const OleVariant& v);
  TParams* collection_;
  String name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  int precision_ = 0, numericScale_ = 0, size_ = 0;
  OleVariant value_ = OleVariant::Null();
  bool bound_ = false;
};

class TParams : public TPersistent {
 public:
  TParams() = default;
  ~TParams() override;

  int Count() const { return int(items_.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TParam* Items(int index) const;
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParam();
  TParam* CreateParam(TFieldType type, const String& name, TParamType kind);
  // Ignoring letter case; nullptr when absent.
  TParam* FindParam(const String& name) const;
  // Raises EDatabaseError "Parameter '%s' not found" when absent.
  TParam* ParamByName(const String& name) const;
  void Delete(int index);
  void Clear();
  void Assign(TPersistent* Source) override;

 private:
  std::vector<ObjectPtr<TParam>> items_;
};

// The data type a variant of this type code stands for (ftUnknown when none).
TFieldType VarTypeToDataType(TVarType type);
