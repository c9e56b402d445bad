// The shared run-time library: texts, variants, arrays and error information
// with OLE Automation's layouts and ownership, seen from the C++ face and
// from C, with every allocation balanced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/oleaut/oleauto.h"
#include "tests/oleaut/c_face.h"

namespace {

std::u16string Text(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

// Every test ends with as many live texts, arrays and error objects as it began.
class OleAut : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 3; ++k) before_[k] = QavOleAutLiveCount(static_cast<QavOleAutKind>(k));
  }
  void TearDown() override {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(QavOleAutLiveCount(static_cast<QavOleAutKind>(k)), before_[k]) << "kind " << k;
  }
  LONGLONG before_[3] = {};
};

TEST_F(OleAut, TextHasItsByteLengthBeforeAndANulAfter) {
  BSTR b = SysAllocStringLen(u"abc", 3);
  ASSERT_NE(b, nullptr);
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(b[3], u'\0');
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(Text(b), u"abc");
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), before_[QAV_LIVE_BSTR] + 1);
  SysFreeString(b);
}

TEST_F(OleAut, TextsOfEveryKindOfMaking) {
  struct Case {
    const char* what;
    BSTR made;
    UINT units;
    UINT bytes;
    std::u16string text;
  };
  const char16_t embedded[] = {u'a', u'\0', u'b'};
  std::vector<Case> cases = {
      {"nil", SysAllocString(nullptr), 0, 0, u""},
      {"empty", SysAllocString(u""), 0, 0, u""},
      {"terminated", SysAllocString(u"Пояснения"), 9, 18, u"Пояснения"},
      {"with a NUL inside", SysAllocStringLen(embedded, 3), 3, 6, std::u16string(embedded, 3)},
      {"odd byte length", SysAllocStringByteLen("xyz", 3), 1, 3, std::u16string(1, char16_t('x' | 'y' << 8))},
  };
  for (Case& c : cases) {
    EXPECT_EQ(SysStringLen(c.made), c.units) << c.what;
    EXPECT_EQ(SysStringByteLen(c.made), c.bytes) << c.what;
    EXPECT_EQ(Text(c.made), c.text) << c.what;
    if (c.made) { EXPECT_EQ(reinterpret_cast<const char*>(c.made)[c.bytes], 0) << c.what; }
    SysFreeString(c.made);
  }
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST_F(OleAut, ReallocatingATextReplacesIt) {
  BSTR b = SysAllocString(u"old");
  EXPECT_EQ(SysReAllocString(&b, u"newer"), 1);
  EXPECT_EQ(Text(b), u"newer");
  // From its own units: the source is read before the old text goes.
  EXPECT_EQ(SysReAllocStringLen(&b, b + 2, 2), 1);
  EXPECT_EQ(Text(b), u"we");
  SysFreeString(b);
}

TEST_F(OleAut, LayoutsAreOleAutomations) {
  EXPECT_EQ(sizeof(VARIANT), 2 * sizeof(void*) + 8);
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, decVal), 0u);
  EXPECT_EQ(sizeof(DECIMAL), 16u);
  EXPECT_EQ(sizeof(GUID), 16u);
  EXPECT_EQ(sizeof(VARIANT_BOOL), 2u);
  EXPECT_EQ(offsetof(SAFEARRAY, cbElements), 4u);
  EXPECT_EQ(offsetof(SAFEARRAY, cLocks), 8u);
  EXPECT_EQ(offsetof(SAFEARRAY, pvData), sizeof(void*) == 8 ? 16u : 12u);
  EXPECT_EQ(sizeof(SAFEARRAYBOUND), 8u);
  if (sizeof(void*) == 8) { EXPECT_EQ(sizeof(VARIANT), 24u); }
}

TEST_F(OleAut, CFaceSeesTheSameLayouts) {
  EXPECT_EQ(kCLayout.guidSize, sizeof(GUID));
  EXPECT_EQ(kCLayout.variantSize, sizeof(VARIANT));
  EXPECT_EQ(kCLayout.variantVt, offsetof(VARIANT, vt));
  EXPECT_EQ(kCLayout.variantValue, offsetof(VARIANT, lVal));
  EXPECT_EQ(kCLayout.variantDecimal, offsetof(VARIANT, decVal));
  EXPECT_EQ(kCLayout.safeArraySize, sizeof(SAFEARRAY));
  EXPECT_EQ(kCLayout.safeArrayData, offsetof(SAFEARRAY, pvData));
  EXPECT_EQ(kCLayout.safeArrayBounds, offsetof(SAFEARRAY, rgsabound));
  EXPECT_EQ(kCLayout.boundSize, sizeof(SAFEARRAYBOUND));
  EXPECT_EQ(kCLayout.variantBoolSize, sizeof(VARIANT_BOOL));
  EXPECT_EQ(kCLayout.olecharSize, sizeof(OLECHAR));
  EXPECT_EQ(kCLayout.unknownSlots, 3u);
  EXPECT_EQ(kCLayout.errorInfoGetHelpContextSlot, 7u);
  EXPECT_EQ(kCLayout.createErrorInfoSetHelpContextSlot, 7u);
  EXPECT_EQ(kCLayout.supportErrorInfoSlot, 3u);
}

TEST_F(OleAut, VectorOfBytesIsOneBlockWithBounds) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
  EXPECT_TRUE(a->fFeatures & FADF_HAVEVARTYPE);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  LONG low = -1, high = -1;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &low), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &high), S_OK);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 4);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &low), DISP_E_BADINDEX);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(data, a->pvData);
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + 5),
            std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST_F(OleAut, AnArrayMadeInTwoStepsHasTheBoundsItsMakerSets) {
  SAFEARRAY* bytes = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_UI1, 1, &bytes), S_OK);
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_SAFEARRAY), before_[QAV_LIVE_SAFEARRAY] + 1);
  EXPECT_EQ(bytes->pvData, nullptr);
  EXPECT_EQ(bytes->cbElements, 1u);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(bytes, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  bytes->rgsabound[0] = {3, 1};
  ASSERT_EQ(SafeArrayAllocData(bytes), S_OK);
  ASSERT_NE(bytes->pvData, nullptr);
  EXPECT_EQ(SafeArrayAllocData(bytes), E_UNEXPECTED);
  std::memcpy(bytes->pvData, "xyz", 3);
  LONG at = 3;
  char z = 0;
  EXPECT_EQ(SafeArrayGetElement(bytes, &at, &z), S_OK);
  EXPECT_EQ(z, 'z');
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(bytes, &copy), S_OK);
  EXPECT_NE(copy->pvData, bytes->pvData);
  EXPECT_EQ(copy->rgsabound[0].lLbound, 1);
  EXPECT_EQ(std::memcmp(copy->pvData, "xyz", 3), 0);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);

  // Elements the array owns start zero, so that destroying them is safe.
  SAFEARRAY* texts = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 1, &texts), S_OK);
  texts->rgsabound[0] = {2, 0};
  ASSERT_EQ(SafeArrayAllocData(texts), S_OK);
  EXPECT_EQ(static_cast<BSTR*>(texts->pvData)[1], nullptr);
  EXPECT_EQ(SafeArrayDestroy(texts), S_OK);

  SAFEARRAY* bare = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 2, &bare), S_OK);
  EXPECT_EQ(SafeArrayDestroy(bare), S_OK);  // a descriptor without elements
  EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_NULL, 1, &bare), E_INVALIDARG);
  EXPECT_EQ(bare, nullptr);
  EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_UI1, 0, &bare), E_INVALIDARG);
}

TEST_F(OleAut, ElementSizesByType) {
  struct Case {
    VARTYPE vt;
    UINT size;
  };
  const Case cases[] = {{VT_I1, 1}, {VT_UI1, 1},  {VT_I2, 2},   {VT_BOOL, 2},          {VT_I4, 4},
                        {VT_R4, 4}, {VT_ERROR, 4}, {VT_R8, 8},  {VT_CY, 8},            {VT_DATE, 8},
                        {VT_I8, 8}, {VT_DECIMAL, 16}, {VT_BSTR, sizeof(void*)}, {VT_UNKNOWN, sizeof(void*)},
                        {VT_VARIANT, sizeof(VARIANT)}};
  for (const Case& c : cases) {
    SAFEARRAY* a = SafeArrayCreateVector(c.vt, 1, 2);
    ASSERT_NE(a, nullptr) << c.vt;
    EXPECT_EQ(SafeArrayGetElemsize(a), c.size) << c.vt;
    SafeArrayDestroy(a);
  }
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR | VT_BYREF, 0, 1), nullptr);
}

TEST_F(OleAut, FirstDimensionVariesFastest) {
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};  // [1..2] x [10..12]
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  for (LONG j = 10; j <= 12; ++j)
    for (LONG i = 1; i <= 2; ++i) {
      LONG at[2] = {i, j};
      LONG value = i * 100 + j;
      ASSERT_EQ(SafeArrayPutElement(a, at, &value), S_OK);
    }
  const LONG* data = static_cast<const LONG*>(a->pvData);
  EXPECT_EQ(std::vector<LONG>(data, data + 6), (std::vector<LONG>{110, 210, 111, 211, 112, 212}));
  LONG outside[2] = {3, 10};
  void* element = nullptr;
  EXPECT_EQ(SafeArrayPtrOfIndex(a, outside, &element), DISP_E_BADINDEX);
  LONG got = 0;
  LONG at[2] = {2, 11};
  EXPECT_EQ(SafeArrayGetElement(a, at, &got), S_OK);
  EXPECT_EQ(got, 211);
  SafeArrayDestroy(a);
}

TEST_F(OleAut, ArrayOfTextsOwnsCopies) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR given = SysAllocString(u"первый");
  LONG zero = 0;
  ASSERT_EQ(SafeArrayPutElement(a, &zero, given), S_OK);
  SysFreeString(given);  // the array keeps its own copy
  ASSERT_EQ(SafeArrayPutElement(a, &zero, nullptr), S_OK);
  BSTR replaced = nullptr;
  EXPECT_EQ(SafeArrayGetElement(a, &zero, &replaced), S_OK);
  EXPECT_EQ(replaced, nullptr);  // nil stands for the empty text
  BSTR again = SysAllocString(u"третий");
  SafeArrayPutElement(a, &zero, again);
  SysFreeString(again);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  BSTR original = static_cast<BSTR*>(a->pvData)[0];
  BSTR copied = static_cast<BSTR*>(copy->pvData)[0];
  EXPECT_NE(original, copied);
  EXPECT_EQ(Text(copied), u"третий");
  SafeArrayDestroy(a);
  SafeArrayDestroy(copy);
}

TEST_F(OleAut, RedimKeepsWhatRemainsAndZeroesWhatIsNew) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 3);
  for (LONG i = 0; i < 3; ++i) {
    BSTR b = SysAllocString(i == 0 ? u"a" : i == 1 ? u"b" : u"c");
    SafeArrayPutElement(a, &i, b);
    SysFreeString(b);
  }
  SAFEARRAYBOUND smaller = {1, 0};
  ASSERT_EQ(SafeArrayRedim(a, &smaller), S_OK);  // frees "b" and "c"
  SAFEARRAYBOUND larger = {4, 0};
  ASSERT_EQ(SafeArrayRedim(a, &larger), S_OK);
  BSTR* data = static_cast<BSTR*>(a->pvData);
  EXPECT_EQ(Text(data[0]), u"a");
  EXPECT_EQ(data[1], nullptr);
  EXPECT_EQ(data[3], nullptr);
  LONG high = 0;
  SafeArrayGetUBound(a, 1, &high);
  EXPECT_EQ(high, 3);
  SafeArrayLock(a);
  EXPECT_EQ(SafeArrayRedim(a, &smaller), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(a);
  SafeArrayDestroy(a);
}

TEST_F(OleAut, VariantClearFreesWhatItOwns) {
  ULONG released = 0;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"text");
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_UNKNOWN;
  v.punkVal = NewCObject(&released);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(released, 1u);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 8);
  EXPECT_EQ(VariantClear(&v), S_OK);
  // By reference a variant owns nothing.
  BSTR kept = SysAllocString(u"kept");
  v.vt = VT_BSTR | VT_BYREF;
  v.pbstrVal = &kept;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(Text(kept), u"kept");
  SysFreeString(kept);
  v.vt = 0x0FFE;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x0FFE);
}

TEST_F(OleAut, VariantCopyCopiesTextsAndArraysAndSharesInterfaces) {
  ULONG released = 0;
  VARIANT text, copy, object, array;
  VariantInit(&copy);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"Пояснения");
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(Text(copy.bstrVal), u"Пояснения");
  object.vt = VT_UNKNOWN;
  object.punkVal = NewCObject(&released);
  ASSERT_EQ(VariantCopy(&copy, &object), S_OK);  // frees the text copy first
  EXPECT_EQ(copy.punkVal, object.punkVal);
  VariantClear(&object);
  EXPECT_EQ(released, 0u);  // the copy still holds it
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG zero = 0;
  SafeArrayPutElement(array.parray, &zero, &text);
  ASSERT_EQ(VariantCopy(&copy, &array), S_OK);
  EXPECT_EQ(released, 1u);
  EXPECT_NE(copy.parray, array.parray);
  VARIANT element;
  VariantInit(&element);
  SafeArrayGetElement(copy.parray, &zero, &element);
  EXPECT_EQ(Text(element.bstrVal), u"Пояснения");
  VariantClear(&element);
  VariantClear(&array);
  VariantClear(&copy);
  VariantClear(&text);
  EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
}

TEST_F(OleAut, VariantCopyIndReadsThroughAReference) {
  LONG number = 42;
  BSTR text = SysAllocString(u"through");
  VARIANT inner;
  inner.vt = VT_R8;
  inner.dblVal = 2.5;
  struct Case {
    VARTYPE vt;
    void* target;
    VARTYPE expected;
  };
  const Case cases[] = {{VT_I4, &number, VT_I4}, {VT_BSTR, &text, VT_BSTR}, {VT_VARIANT, &inner, VT_R8}};
  for (const Case& c : cases) {
    VARIANT ref, copy;
    VariantInit(&copy);
    ref.vt = static_cast<VARTYPE>(c.vt | VT_BYREF);
    ref.byref = c.target;
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK) << c.vt;
    EXPECT_EQ(copy.vt, c.expected);
    if (c.expected == VT_I4) { EXPECT_EQ(copy.lVal, 42); }
    if (c.expected == VT_R8) { EXPECT_EQ(copy.dblVal, 2.5); }
    if (c.expected == VT_BSTR) {
      EXPECT_NE(copy.bstrVal, text);
      EXPECT_EQ(Text(copy.bstrVal), u"through");
    }
    VariantClear(&copy);
  }
  SysFreeString(text);
}

TEST_F(OleAut, ErrorInformationIsTakenOnceByItsThread) {
  EXPECT_EQ(CDescribeFailure(u"Нет такой таблицы"), E_FAIL);
  std::thread([] {
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);  // another thread's slot is its own
    EXPECT_EQ(none, nullptr);
  }).join();
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  EXPECT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(Text(description), u"Нет такой таблицы");
  SysFreeString(description);
  BSTR source = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(info->GetSource(&source), S_OK);
  EXPECT_EQ(source, nullptr);
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(guid, ISupportErrorInfo::IID);
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(info->QueryInterface(ICreateErrorInfo::IID, reinterpret_cast<void**>(&create)), S_OK);
  void* other = nullptr;
  EXPECT_EQ(info->QueryInterface(ISupportErrorInfo::IID, &other), E_NOINTERFACE);
  create->Release();
  info->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST_F(OleAut, AThreadThatEndsReleasesItsErrorInformation) {
  std::thread([] { CDescribeFailure(u"left behind"); }).join();
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_ERRORINFO), before_[QAV_LIVE_ERRORINFO]);
}

TEST_F(OleAut, SettingErrorInformationReplacesTheOld) {
  CDescribeFailure(u"first");
  CDescribeFailure(u"second");
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_ERRORINFO), before_[QAV_LIVE_ERRORINFO] + 1);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
}

}  // namespace
