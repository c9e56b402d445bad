// Values crossing the provider: what a row source writes reaches the client's
// fields in every storable type, what a client changes reaches the source
// as the same values, and a value a field cannot take fails the read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "provider_fixture.h"

namespace {

struct TypedValue {
  const char* name;
  TFieldType type;
  int size;
  OleVariant value;  // as the source holds it
  OleVariant edited;  // what the client writes in its place
};

std::vector<TypedValue> Values() {
  const std::uint8_t bytes[] = {0, 1, 2, 255};
  const std::uint8_t other[] = {9};
  return {
      {"SMALL", ftSmallint, 0, OleVariant(std::int16_t(-300)), OleVariant(std::int16_t(12))},
      {"WORDV", ftWord, 0, OleVariant(std::int32_t(65535)), OleVariant(std::int32_t(1))},
      {"INTV", ftInteger, 0, OleVariant(std::int32_t(-2000000000)), OleVariant(std::int32_t(5))},
      {"BIG", ftLargeint, 0, OleVariant(std::int64_t(1) << 40), OleVariant(std::int64_t(-7))},
      {"FLAG", ftBoolean, 0, OleVariant(true), OleVariant(false)},
      {"REAL", ftFloat, 0, OleVariant(2.5), OleVariant(-0.125)},
      {"MONEY", ftCurrency, 0, OleVariant(Currency::FromScaled(123456)), OleVariant(Currency::FromScaled(-1))},
      {"DAY", ftDate, 0, OleVariant::FromDate(45000.0), OleVariant::FromDate(1.0)},
      {"CLOCK", ftTime, 0, OleVariant::FromDate(0.75), OleVariant::FromDate(0.5)},
      {"STAMP", ftDateTime, 0, OleVariant::FromDate(45000.25), OleVariant::FromDate(-3.5)},
      {"CODE", ftString, 6, OleVariant(String("ab'c")), OleVariant(String("x"))},
      {"TEXT", ftWideString, 20, OleVariant(String("Пояснения")), OleVariant(String("ТН ВЭД"))},
      {"NOTE", ftWideMemo, 0, OleVariant(String(std::string(3000, 'm'))), OleVariant(String("short"))},
      {"DATA", ftBlob, 0, VarArrayFromBytes(bytes), VarArrayFromBytes(other)},
      {"ANY", ftVariant, 0, VarArrayOf({OleVariant(std::int32_t(1)), OleVariant(String("two"))}), OleVariant(3.0)},
  };
}

bool SameValue(const OleVariant& a, const OleVariant& b) {
  if (a.IsArray() || b.IsArray()) return VarCompare(a, b) == 0;
  if (VarIsNumeric(a) && VarIsNumeric(b)) return std::fabs(a.AsDouble() - b.AsDouble()) < 1e-9;
  return VarCompare(a, b) == 0;
}

std::vector<TFieldDef> FieldsOf(const std::vector<TypedValue>& values) {
  std::vector<TFieldDef> fields{TFieldDef("ID", ftInteger, 0, true)};
  for (const TypedValue& v : values) fields.emplace_back(v.name, v.type, v.size, false);
  return fields;
}

// A source with one row whose cursor writes it through `write`.
class WritingSource : public MemoryRowSource {
 public:
  WritingSource(std::vector<TFieldDef> fields, std::function<void(RowWriter&)> write)
      : MemoryRowSource(fields, fields[0].Name), write_(std::move(write)) {}

  std::unique_ptr<RowCursor> OpenRows(const TParams&, const String&) override {
    struct Once : RowCursor {
      std::function<void(RowWriter&)> write;
      bool done = false;
      bool Next(RowWriter& row) override {
        if (done) return false;
        write(row);
        return done = true;
      }
    };
    auto cursor = std::make_unique<Once>();
    cursor->write = write_;
    return cursor;
  }

 private:
  std::function<void(RowWriter&)> write_;
};

ObjectPtr<TClientDataSet> OpenOn(std::shared_ptr<RowSource> source, ComPtr<IAppServer>& keep) {
  AppServerObject* server = NewObject<AppServerObject>();
  keep = server;
  server->AddProvider("p", std::move(source));
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetAppServer(keep);
  ds->SetProviderName("p");
  ds->Open();
  return ds;
}

}  // namespace

TEST(RowValues, EveryStorableTypeGoesToTheClientAndComesBackTheSame) {
  const std::vector<TypedValue> values = Values();
  auto source = std::make_shared<MemoryRowSource>(FieldsOf(values), "ID");
  std::vector<OleVariant> row{OleVariant(std::int32_t(1))};
  for (const TypedValue& v : values) row.push_back(v.value);
  source->AddRow(row);

  ComPtr<IAppServer> server;
  ObjectPtr<TClientDataSet> ds = OpenOn(source, server);
  ASSERT_EQ(ds->RecordCount(), 1);
  for (const TypedValue& v : values) {
    TField* f = ds->FieldByName(v.name);
    EXPECT_EQ(f->DataType(), v.type) << v.name;
    EXPECT_TRUE(SameValue(f->AsVariant(), v.value)) << v.name << ": " << f->AsString();
  }

  ds->Edit();
  for (const TypedValue& v : values) ds->FieldByName(v.name)->SetAsVariant(v.edited);
  ds->Post();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);
  const std::vector<OleVariant> stored = source->Find({OleVariant(std::int32_t(1))});
  ASSERT_EQ(stored.size(), values.size() + 1);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_TRUE(SameValue(stored[i + 1], values[i].edited)) << values[i].name << ": " << VarToStr(stored[i + 1]);
}

TEST(RowValues, TheTypedWritersConvertToTheFieldsType) {
  const std::vector<TFieldDef> fields{TFieldDef("ID", ftInteger, 0, true), TFieldDef("AMOUNT", ftFloat, 0, false),
                                      TFieldDef("LABEL", ftWideString, 10, false),
                                      TFieldDef("WHEN", ftDate, 0, false), TFieldDef("ON", ftBoolean, 0, false)};
  auto source = std::make_shared<WritingSource>(fields, [](RowWriter& row) {
    row.SetText(0, "42");
    row.SetInteger(1, 3);
    row.SetFloat(2, 1.5);
    row.SetDateTime(3, 45000.75);
    row.SetText(4, "True");
  });
  ComPtr<IAppServer> server;
  ObjectPtr<TClientDataSet> ds = OpenOn(source, server);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 42);
  EXPECT_EQ(ds->FieldByName("AMOUNT")->AsFloat(), 3.0);
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "1.5");
  EXPECT_EQ(ds->FieldByName("WHEN")->AsDateTime(), 45000.0);  // a date keeps its day
  EXPECT_TRUE(ds->FieldByName("ON")->AsBoolean());
}

TEST(RowValues, AValueThatAFieldCannotTakeFailsTheRead) {
  struct Case {
    const char* what;
    TFieldDef field;
    std::function<void(RowWriter&)> write;
  };
  const Case cases[] = {
      {"a small integer out of range", TFieldDef("ID", ftSmallint, 0, true),
       [](RowWriter& row) { row.SetInteger(0, 40000); }},
      {"a text that is no number", TFieldDef("ID", ftInteger, 0, true),
       [](RowWriter& row) { row.SetText(0, "forty"); }},
      {"a field that is not there", TFieldDef("ID", ftInteger, 0, true),
       [](RowWriter& row) { row.SetInteger(1, 1); }},
      {"a field before the first", TFieldDef("ID", ftInteger, 0, true),
       [](RowWriter& row) { row.SetText(-1, "1"); }},
      {"a null of a field that is not there", TFieldDef("ID", ftInteger, 0, true),
       [](RowWriter& row) { row.SetNull(1); }},
  };
  for (const Case& c : cases) {
    auto source = std::make_shared<WritingSource>(std::vector<TFieldDef>{c.field}, c.write);
    AppServerObject* server = NewObject<AppServerObject>();
    ComPtr<IAppServer> ref(server);
    server->AddProvider("p", source);
    ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
    ds->SetAppServer(ref);
    ds->SetProviderName("p");
    EXPECT_THROW(ds->Open(), EOleException) << c.what;
    EXPECT_FALSE(ds->Active()) << c.what;
  }
}

TEST(RowValues, ATableInMemoryKeepsValuesInTheFormOfTheirFieldsType) {
  MemoryRowSource table(ItemFields(), "ID");
  table.AddRow({OleVariant(String("7")), OleVariant(std::int32_t(5)), OleVariant(2.0)});
  const std::vector<OleVariant> row = table.Find({OleVariant(std::int32_t(7))});
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(VarType(row[0]), varInteger);
  EXPECT_EQ(row[1].AsString(), "5");
  EXPECT_EQ(VarType(row[2]), varInteger);
  EXPECT_THROW(table.AddRow({OleVariant(String("seven")), OleVariant::Null(), OleVariant::Null()}), EConvertError);
  EXPECT_EQ(table.RowCount(), 1u);
}

TEST(RowValues, AChangesValuesReadInPlaceAreItsVariantValues) {
  const std::vector<TypedValue> values = Values();
  class Viewing : public MemoryRowSource {
   public:
    using MemoryRowSource::MemoryRowSource;
    int compared = 0;
    void ApplyChange(const ChangeRecord& c) override {
      for (int f = 0; f < c.Fields().Count(); ++f) {
        const dbcore::ValueView view = c.NewView(f);
        const OleVariant value = c.NewValue(f);
        const char* name = c.Fields()[f].Name.c_str();
        using Kind = dbcore::ValueView::Kind;
        switch (view.kind) {
          case Kind::Null: EXPECT_TRUE(value.IsNull()) << name; break;
          case Kind::Integer: EXPECT_EQ(view.integer, value.AsInt64()) << name; break;
          case Kind::Float:
          case Kind::Date: EXPECT_EQ(view.number, value.AsDouble()) << name; break;
          case Kind::Text: EXPECT_EQ(String(view.bytes), value.AsString()) << name; break;
          case Kind::Bytes: {
            std::span<const std::uint8_t> b = VarArrayBytes(value);
            EXPECT_EQ(view.bytes, std::string_view(reinterpret_cast<const char*>(b.data()), b.size())) << name;
            break;
          }
          case Kind::Other:
            EXPECT_TRUE(VarType(value) == varBoolean || VarType(value) == varCurrency ||
                        c.Fields()[f].DataType == ftVariant)
                << name;
            break;
        }
        ++compared;
      }
      EXPECT_EQ(c.OldView(0).kind, dbcore::ValueView::Kind::Null);  // an insert has no old side
      MemoryRowSource::ApplyChange(c);
    }
  };
  auto source = std::make_shared<Viewing>(FieldsOf(values), "ID");
  ComPtr<IAppServer> server;
  ObjectPtr<TClientDataSet> ds = OpenOn(source, server);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  for (const TypedValue& v : values) ds->FieldByName(v.name)->SetAsVariant(v.value);
  ds->Post();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);
  EXPECT_EQ(source->compared, int(values.size()) + 1);
}
