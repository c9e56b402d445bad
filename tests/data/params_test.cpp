// Query parameters as the host reads them, their blob stream, and the ways
// the table component fills a parameter collection.
#include <gtest/gtest.h>

#include "data/qav_dbparams.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/com/stream.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a stream from its start, and where the stream stood before.
Bytes StreamBytes(IStream* stream, std::uint64_t& position) {
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
  return ReadStreamBytes(stream);
}

TEST(BlobParamStream, HoldsTheValuesBytesAndNothingElse) {
  struct Case {
    const char* what;
    OleVariant value;
    Bytes bytes;
  };
  const std::uint8_t blob[] = {0x01, 0x02, 0x03};
  const Case cases[] = {
      {"blob", VarArrayFromBytes(blob), {0x01, 0x02, 0x03}},
      {"null", OleVariant::Null(), {}},
      {"empty", OleVariant(), {}},
      {"OLE string", OleVariant(u"abc"), {0x61, 0x00, 0x62, 0x00, 0x63, 0x00}},
      {"native string", OleVariant(String("яa")), {0x4F, 0x04, 0x61, 0x00}},
      {"8-bit string", OleVariant(Utf8ToAnsi("яa")), {0xFF, 0x61}},
      {"smallint", OleVariant(std::int16_t(-2)), {0xFE, 0xFF}},
      {"word", OleVariant(std::uint16_t(0x1234)), {0x34, 0x12}},
      {"true", OleVariant(true), {0xFF, 0xFF}},
      {"false", OleVariant(false), {0x00, 0x00}},
      {"integer", OleVariant(std::int32_t(0x01020304)), {0x04, 0x03, 0x02, 0x01}},
      {"longword", OleVariant(std::uint32_t(0xFFFFFFFE)), {0xFE, 0xFF, 0xFF, 0xFF}},
      {"single", OleVariant(1.0f), {0x00, 0x00, 0x80, 0x3F}},
      {"double", OleVariant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"currency", OleVariant(Currency::FromScaled(15000)), {0x98, 0x3A, 0, 0, 0, 0, 0, 0}},
      {"date", OleVariant::FromDate(2.0), {0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"int64", OleVariant(std::int64_t(1) << 40), {0, 0, 0, 0, 0, 0x01, 0, 0}},
      {"uint64", OleVariant(UINT64_MAX), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"shortint", OleVariant(std::int8_t(-1)), {0xFF}},
      {"byte", OleVariant(std::uint8_t(200)), {0xC8}},
      {"array of variants", VarArrayOf({OleVariant(1)}), {}},
      {"error code", OleVariant::FromError(E_FAIL), {}},
  };
  for (const Case& c : cases) {
    TParams params;
    TParam* param = params.AddParam();
    param->SetValue(c.value);
    ComPtr<IQAVBlobParam> blob;
    ASSERT_TRUE(Supports(ComPtr<IQAVParam>(TQAVParam::CreateWithParam(param)), blob));
    ComPtr<IStream> stream = CreateMemoryStream({0xEE});
    blob->SaveToStream(stream.put());
    ASSERT_TRUE(stream) << c.what;
    std::uint64_t position = 0;
    EXPECT_EQ(StreamBytes(stream.get(), position), c.bytes) << c.what;
    EXPECT_EQ(position, c.bytes.size()) << c.what;
  }
}

TEST(BlobParamStream, LoadsTheWholeStreamAsABlobWhateverItsPosition) {
  TParams params;
  TParam* param = params.CreateParam(ftWideString, "picture", ptInput);
  param->SetAsWideString(u"text");
  ComPtr<TQAVParam> qav(TQAVParam::CreateWithParam(param));
  ComPtr<IStream> stream = CreateMemoryStream({0x01, 0x02, 0x03, 0x04});
  ASSERT_EQ(stream->Seek(2, STREAM_SEEK_SET, nullptr), S_OK);
  qav->LoadFromStream(stream.get());
  EXPECT_EQ(param->DataType(), ftBlob);
  const auto bytes = VarArrayBytes(param->Value());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0x01, 0x02, 0x03, 0x04}));
  std::uint64_t position = 0;
  stream->Seek(0, STREAM_SEEK_CUR, &position);
  EXPECT_EQ(position, 4u);

  // Saved and loaded again, a value comes back as the same bytes, a blob.
  param->SetDataType(ftInteger);
  param->SetValue(OleVariant(std::int32_t(0x0A0B0C0D)));
  ComPtr<IStream> saved;
  qav->SaveToStream(saved.put());
  qav->LoadFromStream(saved.get());
  EXPECT_EQ(param->DataType(), ftBlob);
  const auto again = VarArrayBytes(param->Value());
  EXPECT_EQ(Bytes(again.begin(), again.end()), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));

  qav->LoadFromStream(CreateMemoryStream().get());
  EXPECT_EQ(param->DataType(), ftBlob);
  EXPECT_TRUE(VarArrayBytes(param->Value()).empty());
  qav->LoadFromStream(nullptr);
  EXPECT_EQ(TakeErrorMessage(), OleErrorMessage(E_POINTER));
}

TEST(QAVParams, ShowTheCollectionToTheHost) {
  TParams params;
  TParam* first = params.CreateParam(ftInteger, "ID", ptInput);
  first->SetAsInteger(7);
  params.CreateParam(ftWideString, "NAME", ptOutput);
  ComPtr<IQAVParams> qav(TQAVParams::CreateWithParams(&params));
  ASSERT_EQ(qav->get_param_count(), 2);
  ComPtr<IQAVParam> id = Adopt(qav->get_param(0));
  EXPECT_EQ(BStr::Take(id->get_Name()), u"ID");
  EXPECT_EQ(id->get_DataType(), ftInteger);
  EXPECT_EQ(id->get_ParamType(), ptInput);
  EXPECT_EQ(OwnedVariant::Take(id->get_Value()).AsInteger(), 7);
  EXPECT_EQ(Adopt(qav->get_param(1))->get_ParamType(), ptOutput);

  // Writes go to the parameter itself.
  id->set_Name(BStr(u"Код").get());
  id->set_Precision(10);
  id->set_NumericScale(2);
  id->set_Size(4);
  id->set_ParamType(ptInputOutput);
  id->set_DataType(ftFloat);
  EXPECT_EQ(first->Name(), "Код");
  EXPECT_EQ(first->Precision(), 10);
  EXPECT_EQ(first->NumericScale(), 2);
  EXPECT_EQ(first->Size(), 4);
  EXPECT_EQ(first->ParamType(), ptInputOutput);
  EXPECT_EQ(first->DataType(), ftFloat);
  EXPECT_EQ(first->Value().Type(), varDouble);
  id->set_Value(OwnedVariant(OleVariant(u"2.5")).get());
  EXPECT_EQ(first->Value(), OleVariant(u"2.5"));

  // A parameter without a type takes the variant's.
  ComPtr<IQAVParam> name = Adopt(qav->get_param(1));
  name->set_DataType(ftUnknown);
  name->set_Value(OwnedVariant(OleVariant(true)).get());
  EXPECT_EQ(name->get_DataType(), ftBoolean);
}

TEST(QAVParams, TextsValuesAndStreamsGivenBackAreTheCallersAndBalance) {
  TParams params;
  params.CreateParam(ftWideString, "NAME", ptInput)->SetAsWideString(u"Пояснения");
  const std::uint8_t blob[] = {1, 2, 3};
  params.CreateParam(ftBlob, "PICTURE", ptInput)->SetValue(VarArrayFromBytes(blob));
  ComPtr<IQAVParams> qav(TQAVParams::CreateWithParams(&params));
  const LONGLONG texts = QavOleAutLiveCount(QAV_LIVE_BSTR);
  const LONGLONG arrays = QavOleAutLiveCount(QAV_LIVE_SAFEARRAY);
  {
    ComPtr<IQAVParam> name = Adopt(qav->get_param(0));
    OwnedVariant value = OwnedVariant::Attach(name->get_Value());
    ASSERT_EQ(value.get().vt, VT_BSTR);
    EXPECT_EQ(BStr::Wide(value.get().bstrVal), u"Пояснения");
    EXPECT_EQ(BStr::Take(name->get_Name()), u"NAME");
    ComPtr<IQAVParam> picture = Adopt(qav->get_param(1));
    OwnedVariant bytes = OwnedVariant::Attach(picture->get_Value());
    ASSERT_EQ(bytes.get().vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(bytes.get().parray->rgsabound[0].cElements, 3u);
  }
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), texts);
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_SAFEARRAY), arrays);
}

TEST(QAVParams, BadIndexesAndOrdinalsFail) {
  TParams params;
  params.AddParam();
  ComPtr<IQAVParams> qav(TQAVParams::CreateWithParams(&params));
  for (std::int32_t index : {-1, 1}) {
    EXPECT_EQ(qav->get_param(index), nullptr) << index;
    EXPECT_EQ(TakeErrorMessage(), "List index out of bounds (" + std::to_string(index) + ")");
  }
  ComPtr<IQAVParam> param = Adopt(qav->get_param(0));
  param->set_DataType(kFieldTypeCount);
  EXPECT_EQ(TakeErrorMessage(), std::to_string(kFieldTypeCount) + " is not a field type");
  param->set_DataType(-1);
  EXPECT_EQ(TakeErrorMessage(), "-1 is not a field type");
  param->set_ParamType(ptResult + 1);
  EXPECT_EQ(TakeErrorMessage(), std::to_string(ptResult + 1) + " is not a parameter kind");
  EXPECT_EQ(params[0]->ParamType(), ptUnknown);
  EXPECT_EQ(params[0]->DataType(), ftUnknown);
}

TEST(AssignParamVariant, TypesTheParameterByTheVariantsTypeCode) {
  struct Case {
    const char* what;
    OleVariant value;
    TFieldType type;
    OleVariant stored;
  };
  int target = 5;
  const Case cases[] = {
      {"smallint", OleVariant(std::int16_t(-3)), ftInteger, OleVariant(std::int32_t(-3))},
      {"integer", OleVariant(std::int32_t(70000)), ftInteger, OleVariant(std::int32_t(70000))},
      {"byte", OleVariant(std::uint8_t(200)), ftInteger, OleVariant(std::int32_t(200))},
      {"single", OleVariant(0.5f), ftFloat, OleVariant(0.5)},
      {"currency", OleVariant(Currency::FromScaled(12345)), ftFloat, OleVariant(1.2345)},
      {"date", OleVariant::FromDate(45000.25), ftDate, OleVariant::FromDate(45000.25)},
      {"OLE string", OleVariant(u"abc"), ftWideString, OleVariant(u"abc")},
      {"8-bit string", OleVariant(Utf8ToAnsi("Код")), ftWideString, OleVariant(u"Код")},
      {"Boolean", OleVariant(true), ftBoolean, OleVariant(true)},
      {"int64", OleVariant(std::int64_t(1) << 40), ftLargeint, OleVariant(std::int64_t(1) << 40)},
      {"native string", OleVariant(String("Код")), ftVariant, OleVariant(String("Код"))},
      {"null", OleVariant::Null(), ftVariant, OleVariant::Null()},
      {"shortint", OleVariant(std::int8_t(-1)), ftVariant, OleVariant(std::int8_t(-1))},
      {"word", OleVariant(std::uint16_t(9)), ftVariant, OleVariant(std::uint16_t(9))},
      {"uint64", OleVariant(std::uint64_t(9)), ftVariant, OleVariant(std::uint64_t(9))},
      {"array", VarArrayOf({OleVariant(1), OleVariant(2)}), ftVariant, VarArrayOf({OleVariant(1), OleVariant(2)})},
      {"reference", OleVariant::ByRef(&target), ftVariant, OleVariant(5)},
  };
  for (const Case& c : cases) {
    TParams params;
    TParam* param = params.AddParam();
    AssignParamVariant(c.value, param);
    EXPECT_EQ(param->DataType(), c.type) << c.what;
    EXPECT_EQ(param->Value().Type(), c.stored.Type()) << c.what;
    EXPECT_TRUE(VarSameValue(param->Value(), c.stored)) << c.what;
  }
}

TEST(SetParamByName, ReusesAParameterOfAnyLetterCaseOrAppendsAnInputParameter) {
  TParams params;
  params.CreateParam(ftString, "Код", ptOutput);
  SetParamByName(&params, "КОД", OleVariant(std::int32_t(5)));
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params[0]->ParamType(), ptOutput);
  EXPECT_EQ(params[0]->DataType(), ftInteger);
  EXPECT_EQ(params[0]->AsInteger(), 5);

  SetParamByName(&params, "name", OleVariant(u"x"));
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[1]->Name(), "name");
  EXPECT_EQ(params[1]->ParamType(), ptInput);
  EXPECT_EQ(params[1]->AsWideString(), u"x");
}

TEST(SetParamsFromArray, SetsOneParameterPerValueByTrimmedNames) {
  TParams params;
  SetParamsFromArray(u"a; b", VarArrayOf({OleVariant(std::int32_t(1)), OleVariant(u"two")}), &params);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0]->Name(), "a");
  EXPECT_EQ(params[0]->AsInteger(), 1);
  EXPECT_EQ(params[1]->Name(), "b");
  EXPECT_EQ(params[1]->AsWideString(), u"two");

  TParams extra;
  SetParamsFromArray(u"a;b;c", VarArrayOf({OleVariant(1), OleVariant(2)}), &extra);
  EXPECT_EQ(extra.Count(), 2);

  TParams none;
  SetParamsFromArray(u"", VarArrayOf({}), &none);
  EXPECT_EQ(none.Count(), 0);
}

TEST(SetParamsFromArray, MoreValuesThanNamesOrANonArrayFail) {
  TParams params;
  try {
    SetParamsFromArray(u"a;b", VarArrayOf({OleVariant(1), OleVariant(2), OleVariant(3)}), &params);
    ADD_FAILURE() << "three values for two names";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
  EXPECT_EQ(params.Count(), 2);

  TParams scalar;
  try {
    SetParamsFromArray(u"a", OleVariant(1), &scalar);
    ADD_FAILURE() << "a value that is not an array";
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Variant is not an array");
  }
  EXPECT_EQ(scalar.Count(), 0);
}

TEST(AssignParamConst, TypesTheParameterByTheItemsKind) {
  struct Case {
    const char* what;
    TVarRec item;
    TFieldType type;
    OleVariant stored;
  };
  TStringList object;
  const Case cases[] = {
      {"integer", 42, ftInteger, OleVariant(std::int32_t(42))},
      {"Boolean", true, ftBoolean, OleVariant(true)},
      {"8-bit character", char(0xFF), ftWideString, OleVariant(u"я")},
      {"extended", 2.5L, ftFloat, OleVariant(2.5)},
      {"short string", TVarRec::FromShortString(Utf8ToAnsi("Код")), ftWideString, OleVariant(u"Код")},
      {"wide character", u'ж', ftWideString, OleVariant(u"ж")},
      {"8-bit string", Utf8ToAnsi("Код"), ftWideString, OleVariant(u"Код")},
      {"currency", Currency::FromScaled(25000), ftFloat, OleVariant(2.5)},
      {"variant", OleVariant(std::int8_t(-4)), ftVariant, OleVariant(std::int8_t(-4))},
      {"wide string", WideString(u"abc"), ftWideString, OleVariant(u"abc")},
      {"int64", std::int64_t(1) << 40, ftLargeint, OleVariant(std::int64_t(1) << 40)},
      {"native string", "Пояснения", ftWideString, OleVariant(u"Пояснения")},
      // The whole address, not its low 32 bits.
      {"object", &object, ftLargeint, OleVariant(std::int64_t(reinterpret_cast<std::intptr_t>(&object)))},
  };
  for (const Case& c : cases) {
    TParams params;
    TParam* param = params.AddParam();
    AssignParamConst(param, "p", c.item);
    EXPECT_EQ(param->Name(), "p") << c.what;
    EXPECT_EQ(param->DataType(), c.type) << c.what;
    EXPECT_EQ(param->Value().Type(), c.stored.Type()) << c.what;
    EXPECT_TRUE(VarSameValue(param->Value(), c.stored)) << c.what;
  }
}

TEST(AssignParamConst, KindsNoParameterTakesFailAfterTheNameIsSet) {
  const char text[] = "abc";
  const TVarRec items[] = {
      nullptr,
      TVarRec::FromPointer(text),
      TVarRec::FromPChar(text),
      TVarRec(typeid(TStringList)),
      TVarRec::FromPWideChar(u"abc"),
      ComPtr<IStream>(CreateMemoryStream()),
  };
  for (const TVarRec& item : items) {
    TParams params;
    TParam* param = params.CreateParam(ftInteger, "old", ptInput);
    try {
      AssignParamConst(param, "new", item);
      ADD_FAILURE() << int(item.Kind());
    } catch (const EUnknownParamType& e) {
      EXPECT_EQ(e.Message(), "Неизвестный тип параметра");
    }
    EXPECT_EQ(param->Name(), "new");
    EXPECT_EQ(param->DataType(), ftInteger);
  }
}

}  // namespace
