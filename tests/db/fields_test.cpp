// Field classes: conversions between the As... forms, sizes, texts, events
// and the errors of conversions that do not hold.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/rtl/format_settings.h"

namespace {

// An open table with one field of each kind under test, in insert state.
ObjectPtr<TClientDataSet> EditingTable() {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  struct Def {
    const char* name;
    TFieldType type;
    int size;
  };
  for (Def d : {Def{"S", ftString, 5}, Def{"W", ftWideString, 10}, Def{"I", ftInteger, 0},
                Def{"SM", ftSmallint, 0}, Def{"L", ftLargeint, 0}, Def{"F", ftFloat, 0}, Def{"C", ftCurrency, 0},
                Def{"B", ftBoolean, 0}, Def{"D", ftDate, 0}, Def{"T", ftTime, 0}, Def{"DT", ftDateTime, 0},
                Def{"M", ftMemo, 0}, Def{"BL", ftBlob, 0}, Def{"G", ftGuid, 38}, Def{"V", ftVariant, 0}})
    ds->FieldDefs().Add(d.name, d.type, d.size);
  ds->CreateDataSet();
  ds->Append();
  return ds;
}

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings().DecimalSeparator = ".";
    FormatSettings().ThousandSeparator = ",";
    FormatSettings().DateSeparator = ".";
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().TimeSeparator = ":";
    FormatSettings().LongTimeFormat = "hh:nn:ss";
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

}  // namespace

TEST_F(FieldsTest, DefaultClassesFollowTheDataType) {
  auto ds = EditingTable();
  struct Case {
    const char* field;
    const char* className;
    TFieldType type;
  };
  for (Case c : {Case{"S", "TStringField", ftString}, Case{"W", "TWideStringField", ftWideString},
                 Case{"I", "TIntegerField", ftInteger}, Case{"SM", "TSmallintField", ftSmallint},
                 Case{"L", "TLargeintField", ftLargeint}, Case{"F", "TFloatField", ftFloat},
                 Case{"C", "TCurrencyField", ftCurrency}, Case{"B", "TBooleanField", ftBoolean},
                 Case{"D", "TDateField", ftDate}, Case{"T", "TTimeField", ftTime},
                 Case{"DT", "TDateTimeField", ftDateTime}, Case{"M", "TMemoField", ftMemo},
                 Case{"BL", "TBlobField", ftBlob}, Case{"G", "TGuidField", ftGuid}, Case{"V", "TVariantField", ftVariant}}) {
    TField* f = ds->FieldByName(c.field);
    EXPECT_EQ(f->ClassName(), c.className);
    EXPECT_EQ(f->DataType(), c.type);
  }
  EXPECT_EQ(DefaultFieldClass(ftADT), nullptr);
  EXPECT_NE(DefaultFieldClass(ftAutoInc), nullptr);
}

TEST_F(FieldsTest, ValuesConvertBetweenForms) {
  auto ds = EditingTable();
  auto f = [&](const char* n) { return ds->FieldByName(n); };
  f("I")->SetAsString("42");
  EXPECT_EQ(f("I")->AsFloat(), 42.0);
  EXPECT_EQ(f("I")->AsVariant().Type(), varInteger);
  f("S")->SetAsInteger(7);
  EXPECT_EQ(f("S")->AsInteger(), 7);
  f("S")->SetAsString("abcdefgh");  // cut to the size of 5
  EXPECT_EQ(f("S")->AsString(), "abcde");
  f("W")->SetAsWideString(u"Привет");
  EXPECT_EQ(f("W")->AsString(), "Привет");
  EXPECT_EQ(f("W")->AsVariant().Type(), varOleStr);
  f("L")->SetAsVariant(OleVariant(std::int64_t(1) << 40));
  EXPECT_EQ(f("L")->AsString(), "1099511627776");
  f("F")->SetAsString("2.5");
  EXPECT_EQ(f("F")->AsInteger(), 3);  // half away from zero
  EXPECT_EQ(f("F")->AsCurrency().Scaled, 25000);
  f("C")->SetAsCurrency(Currency::FromScaled(12345));
  EXPECT_EQ(f("C")->AsFloat(), 1.2345);
  EXPECT_EQ(f("C")->AsVariant().Type(), varCurrency);
  f("B")->SetAsString("fal");
  EXPECT_FALSE(f("B")->AsBoolean());
  EXPECT_EQ(f("B")->AsString(), "False");
  f("B")->SetAsVariant(OleVariant(true));
  EXPECT_EQ(f("B")->AsString(), "True");
  f("D")->SetAsString("31.12.2023");
  EXPECT_EQ(f("D")->AsString(), "31.12.2023");
  f("DT")->SetAsString("01.02.2024 10:30:00");
  EXPECT_EQ(f("DT")->AsString(), "01.02.2024 10:30:00");
  EXPECT_EQ(f("DT")->AsVariant().Type(), varDate);
  f("T")->SetAsDateTime(0.5);
  EXPECT_EQ(f("T")->AsString(), "12:00:00");
  f("M")->SetAsString("memo text");
  EXPECT_EQ(f("M")->Text(), "memo text");
  f("BL")->SetAsVariant(VarArrayFromBytes(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(static_cast<TBlobField*>(f("BL"))->BlobSize(), 3);
  EXPECT_EQ(f("BL")->Text(), "(BLOB)");
  GUID g = GUID::Literal("{00020400-0000-0000-C000-000000000046}");
  static_cast<TGuidField*>(f("G"))->SetAsGuid(g);
  EXPECT_EQ(f("G")->AsString(), "{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(static_cast<TGuidField*>(f("G"))->AsGuid(), g);
  f("V")->SetAsInteger(5);
  EXPECT_EQ(f("V")->AsVariant().Type(), varInteger);
  EXPECT_EQ(f("V")->AsString(), "5");
}

TEST_F(FieldsTest, NullsAndClearing) {
  auto ds = EditingTable();
  TField* i = ds->FieldByName("I");
  EXPECT_TRUE(i->IsNull());
  EXPECT_EQ(i->AsString(), "");
  EXPECT_EQ(i->AsInteger(), 0);
  EXPECT_TRUE(i->AsVariant().IsNull());
  i->SetAsInteger(3);
  EXPECT_FALSE(i->IsNull());
  i->SetAsVariant(OleVariant::Null());
  EXPECT_TRUE(i->IsNull());
  i->SetAsInteger(3);
  i->SetAsString("");  // an empty text clears a number
  EXPECT_TRUE(i->IsNull());
  i->SetAsInteger(3);
  i->Clear();
  EXPECT_TRUE(i->IsNull());
}

TEST_F(FieldsTest, FailedConversionsRaiseClearErrors) {
  auto ds = EditingTable();
  auto f = [&](const char* n) { return ds->FieldByName(n); };
  EXPECT_THROW(f("I")->SetAsString("abc"), EConvertError);
  EXPECT_THROW(f("F")->SetAsString("1,2,3"), EConvertError);
  EXPECT_THROW(f("DT")->SetAsString("yesterday"), EConvertError);
  EXPECT_THROW(f("SM")->SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(f("B")->SetAsString("maybe"), EDatabaseError);
  try {
    (void)f("I")->AsBoolean();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot access field 'I' as type Boolean");
  }
  f("S")->SetAsString("x1");
  EXPECT_THROW((void)f("S")->AsInteger(), EConvertError);
  EXPECT_TRUE(f("I")->IsNull());
}

TEST_F(FieldsTest, SizesAreChecked) {
  ObjectPtr<TIntegerField> i(NewObject<TIntegerField>(nullptr));
  EXPECT_THROW(i->SetSize(4), EDatabaseError);
  ObjectPtr<TStringField> s(NewObject<TStringField>(nullptr));
  EXPECT_EQ(s->Size(), 20);
  EXPECT_THROW(s->SetSize(-1), EDatabaseError);
  s->SetSize(100);
  EXPECT_EQ(s->Size(), 100);
  ObjectPtr<TGuidField> g(NewObject<TGuidField>(nullptr));
  try {
    g->SetSize(36);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Invalid field size");
  }
}

TEST_F(FieldsTest, TextGoesThroughHandlersAndDisplayFormats) {
  auto ds = EditingTable();
  auto* amount = static_cast<TFloatField*>(ds->FieldByName("F"));
  amount->SetAsFloat(1234.5);
  amount->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(amount->DisplayText(), "1,234.50");
  EXPECT_EQ(amount->Text(), "1234.5");
  amount->OnGetText = [](TField* f, String& text, bool display) {
    text = (display ? "shown " : "edited ") + f->AsString();
  };
  EXPECT_EQ(amount->DisplayText(), "shown 1234.5");
  EXPECT_EQ(amount->Text(), "edited 1234.5");
  amount->OnSetText = [](TField* f, const String& text) { f->SetAsFloat(double(text.size())); };
  amount->SetText("four");
  EXPECT_EQ(amount->AsFloat(), 4.0);
  TField* name = ds->FieldByName("W");
  EXPECT_EQ(name->DisplayLabel(), "W");
  name->SetDisplayLabel("Name");
  EXPECT_EQ(name->DisplayName(), "Name");
}

TEST_F(FieldsTest, OnValidateMayRefuseAndOnChangeFollowsEachWrite) {
  auto ds = EditingTable();
  TField* i = ds->FieldByName("I");
  std::vector<int> seen;
  i->OnValidate = [&](TField* f) {
    seen.push_back(f->AsInteger());  // the new value is visible while validating
    if (f->AsInteger() < 0) throw EDatabaseError("negative");
  };
  int changes = 0;
  i->OnChange = [&](TField*) { ++changes; };
  i->SetAsInteger(5);
  EXPECT_THROW(i->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(i->AsInteger(), 5);
  EXPECT_EQ(seen, (std::vector<int>{5, -1}));
  EXPECT_EQ(changes, 1);
}

// Classes derived from the engine's own read through their getters, which
// they may override; the engine's own read the record the data set shows
// (the edit buffer while editing), a null as 0 or the empty text.
class UpperField : public TStringField {
 public:
  using TStringField::TStringField;

 protected:
  String GetAsString() const override { return "<" + TStringField::GetAsString() + ">"; }
};

class DoubledField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;

 protected:
  std::int32_t GetAsInteger() const override { return 2 * TIntegerField::GetAsInteger(); }
  std::int64_t GetAsLargeInt() const override { return 2 * TIntegerField::GetAsLargeInt(); }
};

TEST_F(FieldsTest, ReadersFollowTheClassAndTheActiveRecord) {
  ObjectPtr<TComponent> owner(NewObject<TComponent>(nullptr));
  TClientDataSet* ds = NewObject<TClientDataSet>(owner.get());
  ds->FieldDefs().Add("I", ftInteger);
  ds->FieldDefs().Add("N", ftInteger);
  ds->FieldDefs().Add("S", ftString, 10);
  ds->FieldDefs().Add("U", ftString, 10);
  ds->FieldDefs().Add("L", ftLargeint);
  ds->FieldDefs().Add("F", ftFloat);
  ds->FieldDefs().Add("DT", ftDateTime);
  auto add = [&](TField* f, const char* name, int size = 0) {
    f->SetFieldName(name);
    if (size) f->SetSize(size);
    f->SetDataSet(ds);
    return f;
  };
  TField* i = add(NewObject<TIntegerField>(owner.get()), "I");
  TField* n = add(NewObject<DoubledField>(owner.get()), "N");
  TField* s = add(NewObject<TStringField>(owner.get()), "S", 10);
  TField* u = add(NewObject<UpperField>(owner.get()), "U", 10);
  TField* l = add(NewObject<TLargeintField>(owner.get()), "L");
  TField* f = add(NewObject<TFloatField>(owner.get()), "F");
  TField* dt = add(NewObject<TDateTimeField>(owner.get()), "DT");
  ds->CreateDataSet();
  ds->Append();
  for (TField* field : {i, n, l}) EXPECT_EQ(field->AsInteger(), 0) << field->FieldName();
  for (TField* field : {f, dt}) EXPECT_EQ(field->AsFloat(), 0) << field->FieldName();
  EXPECT_EQ(dt->AsDateTime(), 0);
  EXPECT_EQ(s->AsString(), "");
  EXPECT_EQ(u->AsString(), "<>");
  i->SetAsInteger(-5);
  n->SetAsInteger(21);
  s->SetAsString("text");
  u->SetAsString("text");
  l->SetAsLargeInt(std::int64_t(1) << 40);
  f->SetAsFloat(2.5);
  dt->SetAsDateTime(45000.25);
  ds->Post();
  auto expectValues = [&](std::int32_t iv, const char* sv, double fv) {
    EXPECT_EQ(i->AsInteger(), iv);
    EXPECT_EQ(i->AsLargeInt(), iv);
    EXPECT_EQ(i->AsFloat(), iv);
    EXPECT_EQ(n->AsInteger(), 42);
    EXPECT_EQ(n->AsLargeInt(), 42);
    EXPECT_EQ(s->AsString(), sv);
    EXPECT_EQ(u->AsString(), "<" + String(sv) + ">");
    EXPECT_EQ(l->AsLargeInt(), std::int64_t(1) << 40);
    EXPECT_EQ(f->AsFloat(), fv);
    EXPECT_EQ(dt->AsDateTime(), 45000.25);
    EXPECT_EQ(dt->AsFloat(), 45000.25);
  };
  expectValues(-5, "text", 2.5);
  ds->Edit();
  i->SetAsInteger(7);
  s->SetAsString("edited");
  u->SetAsString("edited");
  f->SetAsFloat(-1);
  expectValues(7, "edited", -1);  // the edit buffer
  ds->Cancel();
  expectValues(-5, "text", 2.5);  // the record again
}

TEST_F(FieldsTest, PersistentFieldsBindByNameOnOpen) {
  ObjectPtr<TComponent> owner(NewObject<TComponent>(nullptr));
  TClientDataSet* ds = NewObject<TClientDataSet>(owner.get());
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("NAME", ftString, 10);
  TField* name = NewObject<TStringField>(owner.get());
  name->SetFieldName("NAME");
  name->SetSize(10);
  name->SetDataSet(ds);
  ds->CreateDataSet();
  EXPECT_EQ(ds->FieldCount(), 1);  // persistent fields replace the defaults
  EXPECT_FALSE(ds->DefaultFields());
  ds->Append();
  name->SetAsString("kept");
  ds->Post();
  EXPECT_EQ(name->AsString(), "kept");
  EXPECT_THROW(name->SetDataSet(nullptr), EDatabaseError);  // not while open
  ds->Close();

  TField* wrong = NewObject<TIntegerField>(owner.get());
  wrong->SetFieldName("NAME");
  EXPECT_THROW(wrong->SetDataSet(ds), EDatabaseError);  // the name is taken
  wrong->SetFieldName("NAME2");
  wrong->SetDataSet(ds);
  try {
    ds->CreateDataSet();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'NAME2' not found");
  }
}

// The readers that read a slot in place follow the record the data set makes
// active in every state: the cursor's, the edit buffer, the key buffer, a
// candidate a filter handler sees; texts in place, out of line from a short
// slot, and by reference; and null in each.
TEST_F(FieldsTest, InPlaceReadersReadTheActiveRecordOfEveryState) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("I", ftInteger);
  ds->FieldDefs().Add("SHORT", ftWideString, 4);  // in place: 8 bytes
  ds->FieldDefs().Add("LONG", ftWideString, 40);  // by reference
  ds->FieldDefs().Add("DT", ftDateTime);
  ds->IndexDefs().Add("BYI", "I", TIndexOptions{ixPrimary, ixUnique});
  ds->CreateDataSet();
  ds->SetIndexName("BYI");
  TField* i = ds->FieldByName("I");
  TField* shortText = ds->FieldByName("SHORT");
  TField* longText = ds->FieldByName("LONG");
  TField* dt = ds->FieldByName("DT");
  struct Values {
    std::int32_t i;
    const char* shortText;  // nullptr: null
    const char* longText;
    double dt;
  };
  // "€€€€" is 12 bytes: more than the short slot holds in place.
  const Values rows[] = {{1, "ab", "first record", 1.5}, {2, "€€€€", nullptr, 2.5}, {3, nullptr, "third", 3.5}};
  for (const Values& v : rows) {
    ds->Append();
    i->SetAsInteger(v.i);
    if (v.shortText) shortText->SetAsString(v.shortText);
    if (v.longText) longText->SetAsString(v.longText);
    dt->SetAsDateTime(v.dt);
    ds->Post();
  }
  auto expectRow = [&](const Values& v, const char* where) {
    EXPECT_EQ(i->AsInteger(), v.i) << where;
    EXPECT_EQ(i->AsLargeInt(), v.i) << where;
    EXPECT_EQ(shortText->AsString(), v.shortText ? v.shortText : "") << where;
    EXPECT_EQ(shortText->IsNull(), v.shortText == nullptr) << where;
    EXPECT_EQ(longText->AsString(), v.longText ? v.longText : "") << where;
    EXPECT_EQ(dt->AsDateTime(), v.dt) << where;
    EXPECT_EQ(dt->AsFloat(), v.dt) << where;
  };
  std::size_t at = 0;
  for (ds->First(); !ds->Eof(); ds->Next()) expectRow(rows[at++], "scan");
  EXPECT_EQ(at, 3u);

  ds->First();
  ds->Edit();
  longText->Clear();
  shortText->SetAsString("€€€€");
  expectRow({1, "€€€€", nullptr, 1.5}, "edit buffer");
  ds->Cancel();
  expectRow(rows[0], "after cancel");

  ds->Append();
  expectRow({0, nullptr, nullptr, 0}, "new record");
  ds->Cancel();
  expectRow(rows[0], "after the insert was cancelled");

  ds->SetKey();
  i->SetAsInteger(3);
  expectRow({3, nullptr, nullptr, 0}, "key buffer");
  ASSERT_TRUE(ds->GotoKey());
  expectRow(rows[2], "found by key");

  // The handler sees each candidate; the cursor's record comes back after.
  std::vector<std::int32_t> seen;
  ds->OnFilterRecord = [&](TDataSet*, bool& accept) {
    const Values& v = rows[std::size_t(i->AsInteger() - 1)];
    expectRow(v, "filter candidate");
    seen.push_back(v.i);
    accept = v.i != 2;
  };
  ds->SetFiltered(true);
  std::vector<std::int32_t> visible;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    visible.push_back(i->AsInteger());
    expectRow(rows[std::size_t(i->AsInteger() - 1)], "filtered scan");
  }
  EXPECT_EQ(visible, (std::vector<std::int32_t>{1, 3}));
  EXPECT_FALSE(seen.empty());

  // Once a handler has run, the edit buffer is read again while editing.
  ds->First();
  ds->Edit();
  shortText->SetAsString("x");
  expectRow({1, "x", "first record", 1.5}, "edit buffer after filtering");
  ds->Cancel();
  expectRow(rows[0], "after the second cancel");
}
