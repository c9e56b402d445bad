// The values of a change read in place (ChangeRecord::NewView, OldView)
// stand for the same values as the variants NewValue and OldValue give, in
// every storable field type: the kind each type reads as, and its value.
#include <gtest/gtest.h>

#include "provider_fixture.h"

namespace {

using Kind = dbcore::ValueView::Kind;

struct ViewCase {
  const char* name;
  TFieldType type;
  int size;
  OleVariant inserted;
  OleVariant edited;
  Kind kind;
};

std::vector<ViewCase> Cases() {
  const std::uint8_t bytes[] = {0, 1, 2, 255};
  const std::uint8_t other[] = {9};
  const String longText(3000, 'm');
  return {
      {"SHORTV", ftShortint, 0, OleVariant(std::int8_t(-100)), OleVariant(std::int8_t(7)), Kind::Integer},
      {"BYTEV", ftByte, 0, OleVariant(std::uint8_t(200)), OleVariant(std::uint8_t(1)), Kind::Integer},
      {"SMALL", ftSmallint, 0, OleVariant(std::int16_t(-300)), OleVariant(std::int16_t(12)), Kind::Integer},
      {"WORDV", ftWord, 0, OleVariant(std::int32_t(65535)), OleVariant(std::int32_t(1)), Kind::Integer},
      {"INTV", ftInteger, 0, OleVariant(std::int32_t(-2000000000)), OleVariant(std::int32_t(5)), Kind::Integer},
      {"LONGV", ftLongWord, 0, OleVariant(std::int64_t(4000000000)), OleVariant(std::int64_t(3)), Kind::Integer},
      {"BIG", ftLargeint, 0, OleVariant(std::int64_t(1) << 40), OleVariant(std::int64_t(-7)), Kind::Integer},
      {"FLAG", ftBoolean, 0, OleVariant(true), OleVariant(false), Kind::Other},
      {"REAL", ftFloat, 0, OleVariant(2.5), OleVariant(-0.125), Kind::Float},
      {"MONEY", ftCurrency, 0, OleVariant(Currency::FromScaled(123456)), OleVariant(Currency::FromScaled(-1)),
       Kind::Other},
      {"DAY", ftDate, 0, OleVariant::FromDate(45000.0), OleVariant::FromDate(1.0), Kind::Date},
      {"CLOCK", ftTime, 0, OleVariant::FromDate(0.75), OleVariant::FromDate(0.5), Kind::Date},
      {"STAMP", ftDateTime, 0, OleVariant::FromDate(45000.25), OleVariant::FromDate(-3.5), Kind::Date},
      {"CODE", ftString, 6, OleVariant(String("ab'c")), OleVariant(String("x")), Kind::Text},
      {"TEXT", ftWideString, 20, OleVariant(String("Пояснения")), OleVariant(String("ТН ВЭД")), Kind::Text},
      {"NOTE", ftWideMemo, 0, OleVariant(longText), OleVariant(String("short")), Kind::Text},
      {"MEMO", ftMemo, 0, OleVariant(String("memo")), OleVariant(String("")), Kind::Text},
      {"PICTURE", ftGraphic, 0, VarArrayFromBytes(other), VarArrayFromBytes(bytes), Kind::Bytes},
      {"DATA", ftBlob, 0, VarArrayFromBytes(bytes), VarArrayFromBytes(other), Kind::Bytes},
      {"ANY", ftVariant, 0, VarArrayOf({OleVariant(std::int32_t(1)), OleVariant(String("two"))}), OleVariant(3.0),
       Kind::Other},
  };
}

std::vector<TFieldDef> FieldsOf(const std::vector<ViewCase>& cases) {
  std::vector<TFieldDef> fields{TFieldDef("ID", ftInteger, 0, true)};
  for (const ViewCase& c : cases) fields.emplace_back(c.name, c.type, c.size, false);
  return fields;
}

bool IsInteger(const OleVariant& v) {
  switch (v.Type()) {
    case varShortInt: case varByte: case varSmallint: case varWord: case varInteger: case varLongWord:
    case varInt64:
      return true;
    default: return false;
  }
}

std::string_view BytesOf(const OleVariant& v) {
  const std::span<const std::uint8_t> b = VarArrayBytes(v);
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// A view against the variant of the same value: its kind is `expected` (or
// Null for a null value) and it holds what the variant holds.
void ExpectSame(const dbcore::ValueView& view, const OleVariant& value, Kind expected, const std::string& what) {
  SCOPED_TRACE(what);
  if (value.IsNull()) {
    EXPECT_EQ(view.kind, Kind::Null);
    return;
  }
  ASSERT_EQ(view.kind, expected);
  switch (view.kind) {
    case Kind::Integer:
      EXPECT_TRUE(IsInteger(value));
      EXPECT_EQ(view.integer, value.AsInt64());
      break;
    case Kind::Float:
      EXPECT_EQ(value.Type(), varDouble);
      EXPECT_EQ(view.number, value.AsDouble());
      break;
    case Kind::Date:
      EXPECT_EQ(value.Type(), varDate);
      EXPECT_EQ(view.number, value.AsDateTime());
      break;
    case Kind::Text:
      EXPECT_EQ(value.Type(), varUString);
      EXPECT_EQ(view.bytes, value.AsString());
      break;
    case Kind::Bytes:
      EXPECT_EQ(value.Type(), varArray | varByte);
      EXPECT_EQ(view.bytes, BytesOf(value));
      break;
    case Kind::Null:
    case Kind::Other: break;
  }
}

// Compares the views of every change it applies with the variants.
class ViewingSource : public MemoryRowSource {
 public:
  explicit ViewingSource(const std::vector<ViewCase>& cases) : MemoryRowSource(FieldsOf(cases), "ID"), cases_(cases) {}

  int compared = 0;

  void ApplyChange(const ChangeRecord& change) override {
    const std::string kind = change.Kind() == ukInsert ? "insert" : change.Kind() == ukModify ? "modify" : "delete";
    for (const ViewCase& c : cases_) {
      const int field = change.FieldIndex(c.name);
      ExpectSame(change.NewView(field), change.NewValue(field), c.kind, kind + " new " + c.name);
      ExpectSame(change.OldView(field), change.OldValue(field), c.kind, kind + " old " + c.name);
      ++compared;
    }
    MemoryRowSource::ApplyChange(change);
  }

 private:
  std::vector<ViewCase> cases_;
};

}  // namespace

TEST(ChangeViews, EveryFieldTypeReadsInPlaceAsItsVariant) {
  const std::vector<ViewCase> cases = Cases();
  auto source = std::make_shared<ViewingSource>(cases);
  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> keep(server);
  server->AddProvider("p", source);
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(keep);
  ds->SetProviderName("p");
  ds->Open();

  // A record with every value, and one with none but its key.
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  for (const ViewCase& c : cases) ds->FieldByName(c.name)->SetAsVariant(c.inserted);
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(2);
  ds->Post();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);

  // The first gets new values, the second its first values.
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(1)), {}));
  ds->Edit();
  for (const ViewCase& c : cases) ds->FieldByName(c.name)->SetAsVariant(c.edited);
  ds->Post();
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(2)), {}));
  ds->Edit();
  for (const ViewCase& c : cases) ds->FieldByName(c.name)->SetAsVariant(c.inserted);
  ds->Post();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);

  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(1)), {}));
  ds->Delete();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);
  EXPECT_EQ(source->compared, int(cases.size()) * 5);
}
