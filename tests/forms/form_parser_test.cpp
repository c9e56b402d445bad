// The form resource parser: the tree of objects and each kind of property value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/form_parser.h"

namespace {

FormValue ValueOf(const std::string& text) {
  const FormObject form = ParseForm("object a: T\n  P = " + text + "\nend\n", "test");
  EXPECT_EQ(form.properties.size(), 1u) << text;
  return form.properties.empty() ? FormValue{} : form.properties.front().value;
}

TEST(FormParser, ReadsTheTreeOfObjectsWithTheirPropertiesInOrder) {
  const FormObject form = ParseForm(
      "// a data module\n"
      "object dm: TModule\n"
      "  Tag = 3\n"
      "  object conn: TConnection // the connection\n"
      "    Font.Name = 'Arial'\n"
      "  end\n"
      "  inherited tbl: TTable\n"
      "    object tblID: TField\n"
      "    end\n"
      "  end\n"
      "end\n",
      "dm");
  EXPECT_EQ(form.name, "dm");
  EXPECT_EQ(form.className, "TModule");
  EXPECT_FALSE(form.inherited);
  ASSERT_EQ(form.properties.size(), 1u);
  EXPECT_EQ(form.properties[0].name, "Tag");
  EXPECT_EQ(form.properties[0].position.line, 3);
  EXPECT_EQ(form.properties[0].position.column, 3);
  ASSERT_EQ(form.children.size(), 2u);
  EXPECT_EQ(form.children[0].name, "conn");
  EXPECT_EQ(form.children[0].properties[0].name, "Font.Name");
  EXPECT_TRUE(form.children[1].inherited);
  EXPECT_EQ(form.children[1].position.line, 7);
  ASSERT_EQ(form.children[1].children.size(), 1u);
  EXPECT_EQ(form.children[1].children[0].className, "TField");
}

TEST(FormParser, KeywordsIgnoreLetterCase) {
  const FormObject form = ParseForm("OBJECT a: T Inherited b: T END End", "test");
  ASSERT_EQ(form.children.size(), 1u);
  EXPECT_TRUE(form.children[0].inherited);
}

TEST(FormParser, StringsJoinQuotedPartsCharacterCodesAndPlus) {
  const struct {
    std::string text;
    std::string value;
  } cases[] = {
      {"'plain'", "plain"},
      {"''", ""},
      {"'it''s'", "it's"},
      {"'a'#13#10'b'", "a\r\nb"},
      {"#$41#66", "AB"},
      {"#1055#1086", "По"},
      {"#$1F600", "\xF0\x9F\x98\x80"},
      {"'Пояснения'", "Пояснения"},
      {"'one ' +\n    'two'", "one two"},
      {"'x' + #33", "x!"},
  };
  for (const auto& c : cases) {
    const FormValue v = ValueOf(c.text);
    EXPECT_EQ(v.kind, FormValue::Kind::String) << c.text;
    EXPECT_EQ(v.text, c.value) << c.text;
  }
}

TEST(FormParser, IntegersAreDecimalOrHexadecimalWithinSixtyFourBits) {
  const struct {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {"0", 0},
      {"-1001", -1001},
      {"+7", 7},
      {"$FF", 255},
      {"-$10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-$8000000000000000", INT64_MIN},
  };
  for (const auto& c : cases) {
    const FormValue v = ValueOf(c.text);
    EXPECT_EQ(v.kind, FormValue::Kind::Integer) << c.text;
    EXPECT_EQ(v.integer, c.value) << c.text;
  }
}

TEST(FormParser, NumbersWithAFractionOrExponentAreFloats) {
  const struct {
    std::string text;
    double value;
  } cases[] = {{"1.5", 1.5}, {"-0.25", -0.25}, {"2e3", 2000}, {"+1.5E-2", 0.015}};
  for (const auto& c : cases) {
    const FormValue v = ValueOf(c.text);
    EXPECT_EQ(v.kind, FormValue::Kind::Float) << c.text;
    EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
  }
}

TEST(FormParser, IdentifiersSetsAndListsKeepTheirItems) {
  const FormValue id = ValueOf("umReplace");
  EXPECT_EQ(id.kind, FormValue::Kind::Identifier);
  EXPECT_EQ(id.text, "umReplace");

  const FormValue set = ValueOf("[ pfInKey , pfInWhere ]");
  EXPECT_EQ(set.kind, FormValue::Kind::Set);
  EXPECT_EQ(set.items, (std::vector<String>{"pfInKey", "pfInWhere"}));
  EXPECT_TRUE(ValueOf("[]").items.empty());

  const FormValue list = ValueOf("(\n    'ID'\n    'CODE' '/t' + 'TEXT'\n    'a'#9'b')");
  EXPECT_EQ(list.kind, FormValue::Kind::List);
  EXPECT_EQ(list.items, (std::vector<String>{"ID", "CODE", "/tTEXT", "a\tb"}));
  EXPECT_TRUE(ValueOf("()").items.empty());
}

struct Malformed {
  std::string text;
  int line;
  int column;
  std::string reason;
};

TEST(FormParser, MalformedTextFailsWhereItGoesWrong) {
  const std::vector<Malformed> cases = {
      {"", 1, 1, "'object' or 'inherited' expected"},
      {"thing a: T end", 1, 1, "'object' or 'inherited' expected"},
      {"object a T end", 1, 10, "':' expected"},
      {"object : T end", 1, 8, "component name expected"},
      {"object a: end", 1, 14, "'end' of object 'a' expected"},
      {"object a: T", 1, 12, "'end' of object 'a' expected"},
      {"object a: T\n  X 5\nend", 2, 5, "'=' expected"},
      {"object a: T\n  X = ]\nend", 2, 7, "value expected"},
      {"object a: T\n  X = 'abc\nend", 2, 7, "unterminated string"},
      {"object a: T X = 'a' + end", 1, 23, "string expected after '+'"},
      {"object a: T X = # end", 1, 17, "character code expected after '#'"},
      {"object a: T X = #$110000 end", 1, 17, "invalid character code"},
      {"object a: T X = #55296 end", 1, 17, "invalid character code"},
      {"object a: T X = 99999999999999999999 end", 1, 17, "integer out of range"},
      {"object a: T X = $10000000000000000 end", 1, 17, "integer out of range"},
      {"object a: T X = $ end", 1, 17, "hexadecimal digits expected after '$'"},
      {"object a: T X = 1e999 end", 1, 17, "number out of range"},
      {"object a: T X = 1e end", 1, 17, "exponent digits expected"},
      {"object a: T X = 12ab end", 1, 17, "malformed number"},
      {"object a: T X = - end", 1, 17, "digits expected"},
      {"object a: T X = [a b] end", 1, 20, "',' or ']' expected"},
      {"object a: T X = [a, ] end", 1, 21, "set member expected"},
      {"object a: T X = ('a' 1) end", 1, 22, "string expected in list"},
      {"object a: T X = ('a'", 1, 17, "')' missing at the end of the list"},
      {"object a: T X.= 1 end", 1, 15, "property name expected"},
      {"object a: T object b: T end X = 1 end", 1, 29, "properties come before nested objects"},
      {"object a: T end junk", 1, 17, "text after the end of the form"},
      {"object a: T\n  S = 'Пояснения' Y 5\nend", 2, 21, "'=' expected"},
      {"object a: T\n  = 1\nend", 2, 3, "property name, nested object or 'end' expected"},
  };
  for (const Malformed& c : cases) {
    try {
      ParseForm(c.text, "dm_test");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EFormError& e) {
      EXPECT_EQ(e.Position().line, c.line) << c.text;
      EXPECT_EQ(e.Position().column, c.column) << c.text;
      EXPECT_EQ(e.Reason(), c.reason) << c.text;
      EXPECT_EQ(e.Message(), "dm_test:" + std::to_string(c.line) + ":" + std::to_string(c.column) +
                                 ": " + c.reason);
    }
  }
}

std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "object o" + std::to_string(i) + ": T\n";
  for (int i = 0; i < depth; ++i) text += "end\n";
  return text;
}

TEST(FormParser, NestingIsLimitedSoThatDeepTextCannotExhaustTheStack) {
  EXPECT_NO_THROW(ParseForm(Nested(kMaxFormDepth), "deep"));
  try {
    ParseForm(Nested(kMaxFormDepth + 1), "deep");
    ADD_FAILURE() << "accepted";
  } catch (const EFormError& e) {
    EXPECT_EQ(e.Reason(), "objects nested too deeply");
    EXPECT_EQ(e.Position().line, kMaxFormDepth + 1);
  }
}

}  // namespace
