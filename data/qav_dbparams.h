// Query parameters as the host sees them, and the ways the table component
// fills a parameter collection.
//
// TQAVParams and TQAVParam show a TParams collection and its TParam items to
// the host through IQAVParams, IQAVParam and IQAVBlobParam while it runs a
// statement. They do not own what they show: whoever made the collection
// keeps it alive for the host call that receives the interfaces and frees it
// afterwards. IQAVBlobParam moves the value as raw bytes; the bytes of each
// kind of value are given in docs/blob-param-stream.md.
//
// The functions set a collection's parameters from variants, from a variant
// array with a list of names, and from open-array items.
#pragma once

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/db/params.h"
#include "platform/rtl/exceptions.h"
#include "platform/com/var_rec.h"

// An open-array item of a kind that no parameter can take.
class EUnknownParamType : public Exception {
  using Exception::Exception;
};

class TQAVParams : public Implements<TInterfacedObject, IQAVParams> {
 public:
  explicit TQAVParams(TParams* Params) : FParams(Params) {}
  static TQAVParams* CreateWithParams(TParams* Params) { return NewObject<TQAVParams>(Params); }

  // Each slot answers through the guard, as its declaration says.
  std::int32_t get_param_count() override;
  // A new TQAVParam over the parameter at `Index`; nil outside the
  // collection, with the list error's message as error information.
  IQAVParam* get_param(std::int32_t Index) override;

 private:
  TParams* FParams;
};

class TQAVParam : public Implements<TInterfacedObject, IQAVBlobParam, IQAVParam> {
 public:
  explicit TQAVParam(TParam* Param) : FParam(Param) {}
  static TQAVParam* CreateWithParam(TParam* Param) { return NewObject<TQAVParam>(Param); }

  // Each slot answers through the guard, as its declaration says. Ordinals
  // outside the field-type (or parameter-kind) enumeration fail with an
  // EConvertError's message rather than leave a type the data-set layer does
  // not know.
  std::int32_t get_DataType() override;
  void set_DataType(std::int32_t Value) override;
  std::int32_t get_Precision() override;
  void set_Precision(std::int32_t Value) override;
  std::int32_t get_NumericScale() override;
  void set_NumericScale(std::int32_t Value) override;
  BSTR get_Name() override;
  void set_Name(BSTR Value) override;
  std::int32_t get_ParamType() override;
  void set_ParamType(std::int32_t Value) override;
  std::int32_t get_Size() override;
  void set_Size(std::int32_t Value) override;
  VARIANT get_Value() override;
  void set_Value(VARIANT Value) override;

  // A new memory stream holding the value's bytes, positioned at its end.
  void SaveToStream(IStream** Stream) override;
  // The stream's whole content, read from its first byte, becomes the value
  // as a blob (ftBlob); the stream is left at its end. A nil stream fails
  // with E_POINTER.
  void LoadFromStream(IStream* Stream) override;

 private:
  TParam* FParam;
};

// Sets the data type and value of `Param` from `Value` by its type code.
void AssignParamVariant(const OleVariant& Value, TParam* Param);
// The parameter named `Name` (ignoring letter case), appended as an input
// parameter when there is none, takes its type and value from `Value`.
void SetParamByName(TParams* Params, const String& Name, const OleVariant& Value);
// `Names` separated by ";" (each trimmed), `Values` a variant array whose
// element i goes to name i. A non-array raises EVariantError; more values
// than names raise EStringListError at the first missing name, after the
// earlier parameters were set.
void SetParamsFromArray(const WideString& Names, const OleVariant& Values, TParams* Params);
// Sets `Param`'s name, then its data type and value from an open-array item;
// kinds that no parameter takes raise EUnknownParamType "Неизвестный тип
// параметра" (the name is already set). An object reference gives its
// address whole, as a 64-bit integer (ftLargeint).
void AssignParamConst(TParam* Param, const String& Name, const TVarRec& Item);
