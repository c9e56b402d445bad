// The variant bridge to Python values: texts, calls, imports and Python errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "python_support.h"

using ::testing::HasSubstr;

namespace {

TEST(PyVariant, TextSurvivesTheRoundTripThroughPython) {
  Engine();
  const std::string texts[] = {
      "",
      "0101 21 000 0",
      "Ворнель — пояснения к ТН ВЭД",
      std::string("nul\0inside", 10),
      "not UTF-8: \xff\xfe\xc3",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PyVariant::FromString(text).AsString(), text);
  }
}

TEST(PyVariant, TextBecomesAPythonStr) {
  Engine().ExecString("def describe(value):\n    return type(value).__name__ + ':' + str(len(value))\n");
  const PyVariant describe = Import("__main__").GetAttr("describe");
  EXPECT_EQ(describe.Call(PyVariant::FromString("Лошади")).AsString(), "str:6");
}

TEST(PyVariant, ImportAnswersTheCachedModule) {
  Engine().ExecString("import json\njson.variant_marker = 'cached'");
  EXPECT_EQ(Import("json").GetAttr("variant_marker").AsString(), "cached");
  EXPECT_EQ(Import("os.path").GetAttr("sep").AsString(), "/");
}

TEST(PyVariant, CallPassesOneArgumentAndAnswersTheResult) {
  Engine().ExecString("calls = []\ndef record(value):\n    calls.append(value)\n    return len(calls)\n");
  const PyVariant record = Import("__main__").GetAttr("record");
  EXPECT_EQ(record.Call(PyVariant::FromString("first")).AsString(), "1");
  EXPECT_EQ(record.Call(PyVariant::FromString("second")).AsString(), "2");
  EXPECT_EQ(PyEval("calls"), "['first', 'second']");
}

struct FailureCase {
  const char* what;
  std::function<void()> action;
  const char* type;
};

TEST(PyVariant, PythonFailuresBecomePythonErrors) {
  Engine().ExecString("def fails(value):\n    raise LookupError('no notes for ' + value)\n");
  const FailureCase cases[] = {
      {"missing module", [] { Import("vorn_no_such_package.vorn"); }, "ModuleNotFoundError"},
      {"missing attribute", [] { Import("sys").GetAttr("no_such_attribute"); }, "AttributeError"},
      {"not callable", [] { Import("sys").GetAttr("path").Call(PyVariant::FromString("x")); }, "TypeError"},
      {"raising function",
       [] { Import("__main__").GetAttr("fails").Call(PyVariant::FromString("0101")); }, "LookupError"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.action();
      ADD_FAILURE() << "no exception";
    } catch (const EPythonError& error) {
      EXPECT_EQ(error.PythonType(), c.type);
    }
  }
}

TEST(PyVariant, RaisingFunctionsReportTheirTraceback) {
  Engine().ExecString("def inner(value):\n    raise KeyError(value)\ndef outer(value):\n    inner(value)\n");
  try {
    Import("__main__").GetAttr("outer").Call(PyVariant::FromString("ключ"));
    FAIL() << "no exception";
  } catch (const EPythonError& error) {
    EXPECT_THAT(error.Message(), HasSubstr("KeyError: 'ключ'"));
    EXPECT_THAT(error.Message(), HasSubstr("in outer"));
    EXPECT_THAT(error.Message(), HasSubstr("in inner"));
  }
}

TEST(PyVariant, EmptyVariantIsAVariantError) {
  Engine();
  const PyVariant empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNone());
  EXPECT_THROW(empty.AsString(), EVariantError);
  EXPECT_THROW(Import("os").GetAttr("getcwd").Call(empty), EVariantError);
}

TEST(PyVariant, CopiesAndMovesShareTheObject) {
  Engine().ExecString("class Box:\n    pass\nbox = Box()\nbox.label = 'коробка'\ndef nothing(value):\n    pass\n");
  PyVariant copy;
  {
    const PyVariant original = Import("__main__").GetAttr("box");
    copy = original;
    Engine().ExecString("del box");
  }
  PyVariant moved = std::move(copy);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(moved.GetAttr("label").AsString(), "коробка");
  EXPECT_TRUE(Import("__main__").GetAttr("nothing").Call(moved).IsNone());
}

}  // namespace
