// The framework's field classes, the field setters and attribute copying of
// the table tools, and open arrays turned into variant arrays.
#include <gtest/gtest.h>

#include "host/module_library.h"
#include "platform/forms/class_registry.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/data/data_fixture.h"

using namespace data_test;

namespace {

TEST(QAVGUIDFIeld, KeepsTheThirtySixCharactersBetweenTheBraces) {
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  TQAVGUIDFIeld* field = AddField<TQAVGUIDFIeld>(table.get(), "GUID");
  EXPECT_EQ(field->Size(), 36);
  EXPECT_EQ(field->DataType(), ftGuid);
  EXPECT_EQ(field->DisplayWidth(), 36);
  table->CreateDataSet();
  table->Append();
  EXPECT_EQ(field->AsGuid(), GUID{});

  const GUID guid = GUID::Literal("{00020400-0000-0000-C000-000000000046}");
  field->SetAsGuid(guid);
  EXPECT_EQ(field->AsString(), "00020400-0000-0000-C000-000000000046");
  EXPECT_EQ(field->AsGuid(), guid);
  table->Post();
  EXPECT_EQ(field->AsGuid(), guid);
}

TEST(QAVGUIDFIeld, ReadsTheBracedFormAndRefusesOtherTexts) {
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  TQAVGUIDFIeld* field = AddField<TQAVGUIDFIeld>(table.get(), "GUID", 38);
  table->CreateDataSet();
  table->Append();
  field->SetAsString("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(field->AsGuid(), GUID::Literal("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
  for (const String text : {"6B29FC40-CA47-1067-B31D-00DD010662D", "{6B29FC40-CA47-1067-B31D-00DD010662DA",
                            "not a guid"}) {
    field->SetAsString(text);
    try {
      field->AsGuid();
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + text + "' is not a valid GUID value");
    }
  }
}

TEST(QAVGUIDFIeld, AcceptsTheSizesThirtySixAndThirtyEightOnly) {
  ObjectPtr<TQAVGUIDFIeld> field = MakeObject<TQAVGUIDFIeld>(nullptr);
  for (int size : {0, 35, 37, 39}) {
    try {
      field->SetSize(size);
      ADD_FAILURE() << size;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Invalid field size");
    }
  }
  field->SetSize(38);
  EXPECT_EQ(field->Size(), 38);
  EXPECT_EQ(field->DisplayWidth(), 36);
  field->SetDisplayWidth(40);
  EXPECT_EQ(field->DisplayWidth(), 40);
}

// A table of one text and one date field, on an appended and posted record.
struct TextAndDate {
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  TStringField* name = AddField<TStringField>(table.get(), "NAME", 20);
  TDateField* day = AddField<TDateField>(table.get(), "DAY");
  TextAndDate() {
    table->CreateDataSet();
    table->Append();
    name->SetAsString("old");
    day->SetAsDateTime(EncodeDate(2024, 3, 1));
    table->Post();
  }
};

TEST(SetFieldText, EditsOnlyWhenTheTextChangesAndClearsForEmptyText) {
  TextAndDate t;
  SetFieldText(t.name, "old");
  EXPECT_EQ(t.table->State(), dsBrowse);
  SetFieldText(nullptr, "new");
  SetFieldText(t.name, "new");
  EXPECT_EQ(t.table->State(), dsEdit);
  EXPECT_EQ(t.name->AsString(), "new");
  SetFieldText(t.name, "");
  EXPECT_TRUE(t.name->IsNull());
  t.table->Post();
  SetFieldText(t.name, "");
  EXPECT_EQ(t.table->State(), dsBrowse);

  t.table->Close();
  EXPECT_THROW(SetFieldText(t.name, "x"), EDatabaseError);
}

TEST(SetFieldDate, EditsOnlyWhenTheDateChangesAndClearsForZero) {
  TextAndDate t;
  SetFieldDate(t.day, EncodeDate(2024, 3, 1));
  EXPECT_EQ(t.table->State(), dsBrowse);
  SetFieldDate(t.day, EncodeDate(2025, 1, 2));
  EXPECT_EQ(t.table->State(), dsEdit);
  EXPECT_EQ(t.day->AsDateTime(), EncodeDate(2025, 1, 2));
  SetFieldDate(t.day, 0);
  EXPECT_TRUE(t.day->IsNull());
  t.table->Post();
  SetFieldDate(t.day, 0);
  EXPECT_EQ(t.table->State(), dsBrowse);
}

TEST(CopyFieldAttributes, CopiesToNamesakesAndLeavesTheRestAlone) {
  ObjectPtr<TClientDataSet> source = MakeObject<TClientDataSet>(nullptr);
  TStringField* name = AddField<TStringField>(source.get(), "NAME", 20);
  TFloatField* price = AddField<TFloatField>(source.get(), "PRICE");
  TIntegerField* qty = AddField<TIntegerField>(source.get(), "QTY");
  name->SetDisplayLabel("Имя");
  name->SetVisible(false);
  name->SetProviderFlags({pfInKey, pfInWhere});
  price->SetDisplayFormat("0.00");
  qty->SetDisplayFormat("#");
  int changes = 0;
  name->OnChange = [&](TField*) { ++changes; };

  for (bool copyEvents : {false, true}) {
    ObjectPtr<TClientDataSet> dest = MakeObject<TClientDataSet>(nullptr);
    TStringField* destName = AddField<TStringField>(dest.get(), "name", 20);
    TFloatField* destPrice = AddField<TFloatField>(dest.get(), "PRICE");
    TFloatField* destQty = AddField<TFloatField>(dest.get(), "QTY");
    TStringField* extra = AddField<TStringField>(dest.get(), "EXTRA", 20);
    CopyFieldAttributes(source.get(), dest.get(), copyEvents);
    EXPECT_EQ(destName->DisplayLabel(), "Имя");
    EXPECT_FALSE(destName->Visible());
    EXPECT_EQ(destName->ProviderFlags(), (TProviderFlags{pfInKey, pfInWhere}));
    EXPECT_EQ(destPrice->DisplayLabel(), "PRICE");
    EXPECT_EQ(destPrice->DisplayFormat(), "0.00");
    // Only between two float fields.
    EXPECT_EQ(destQty->DisplayFormat(), "");
    EXPECT_EQ(extra->DisplayLabel(), "EXTRA");
    EXPECT_TRUE(extra->Visible());
    EXPECT_EQ(static_cast<bool>(destName->OnChange), copyEvents);
    if (copyEvents) destName->OnChange(destName);
  }
  EXPECT_EQ(changes, 1);
}

TEST(CopyProviderFlags, CopiesTheFlagsAlone) {
  ObjectPtr<TClientDataSet> source = MakeObject<TClientDataSet>(nullptr);
  TStringField* name = AddField<TStringField>(source.get(), "NAME", 20);
  name->SetProviderFlags({pfHidden});
  name->SetDisplayLabel("Имя");
  ObjectPtr<TClientDataSet> dest = MakeObject<TClientDataSet>(nullptr);
  TStringField* destName = AddField<TStringField>(dest.get(), "NAME", 20);
  TStringField* other = AddField<TStringField>(dest.get(), "OTHER", 20);
  CopyProviderFlags(source.get(), dest.get());
  EXPECT_EQ(destName->ProviderFlags(), TProviderFlags{pfHidden});
  EXPECT_EQ(destName->DisplayLabel(), "NAME");
  EXPECT_EQ(other->ProviderFlags(), kDefaultProviderFlags);
}

TEST(VarRecToVariant, GivesEachKindItsVariant) {
  TStringList object;
  struct Case {
    const char* what;
    TVarRec item;
    OleVariant variant;
  };
  const Case cases[] = {
      {"integer", -7, OleVariant(std::int32_t(-7))},
      {"object", &object, OleVariant(std::int64_t(reinterpret_cast<std::intptr_t>(&object)))},
      {"Boolean", true, OleVariant(true)},
      {"8-bit character", char(0xFF), OleVariant(Utf8ToAnsi("я"))},
      {"short string", TVarRec::FromShortString(Utf8ToAnsi("Код")), OleVariant(Utf8ToAnsi("Код"))},
      {"8-bit string", Utf8ToAnsi("Код"), OleVariant(Utf8ToAnsi("Код"))},
      {"extended", 0.25L, OleVariant(0.25)},
      {"currency", Currency::FromScaled(12500), OleVariant(1.25)},
      {"wide character", u'ж', OleVariant(String("ж"))},
      {"native string", "Код", OleVariant(String("Код"))},
      {"wide string", u"Код", OleVariant(WideString(u"Код"))},
      {"int64", std::int64_t(1) << 40, OleVariant(std::int64_t(1) << 40)},
      {"variant", OleVariant::FromDate(3.5), OleVariant::FromDate(3.5)},
      {"pointer", TVarRec::FromPointer(&object), OleVariant::Null()},
      {"8-bit characters", TVarRec::FromPChar("abc"), OleVariant::Null()},
      {"class", typeid(TStringList), OleVariant::Null()},
      {"wide characters", TVarRec::FromPWideChar(u"abc"), OleVariant::Null()},
      {"interface", ComPtr<IUnknown>(NewObject<TInterfacedObject>()), OleVariant::Null()},
  };
  for (const Case& c : cases) {
    const OleVariant v = VarRecToVariant(c.item);
    EXPECT_EQ(v.Type(), c.variant.Type()) << c.what;
    EXPECT_TRUE(VarSameValue(v, c.variant)) << c.what;
  }
}

TEST(VarArrayOfConst, MakesAVariantArrayFromZero) {
  const OleVariant array = VarArrayOfConst({1, "two", nullptr});
  EXPECT_EQ(array.Type(), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(array, 1), 0);
  EXPECT_EQ(VarArrayHighBound(array, 1), 2);
  EXPECT_EQ(array.GetElement(0), OleVariant(std::int32_t(1)));
  EXPECT_EQ(array.GetElement(1).Type(), varUString);
  EXPECT_TRUE(array.GetElement(2).IsNull());

  const OleVariant none = VarArrayOfConst({});
  ASSERT_TRUE(none.IsArray());
  EXPECT_EQ(VarArrayHighBound(none, 1), -1);

  const OleVariant variants = VarArrayOfVariants({OleVariant(u"a"), OleVariant::Null()});
  EXPECT_EQ(VarArrayHighBound(variants, 1), 1);
  EXPECT_EQ(variants.GetElement(0).Type(), varOleStr);
  EXPECT_TRUE(variants.GetElement(1).IsNull());
  EXPECT_TRUE(VarArrayOfVariants({}).IsArray());
}

constexpr const char* kFieldsForm = R"(
object fieldsModule: TDataModule
  object parts: TClientDataSet
    object partsID: TQAVAutoincField
      FieldName = 'ID'
      ProviderFlags = [pfInWhere, pfInKey]
    end
    object partsGUID: TQAVGUIDFIeld
      FieldName = 'GUID'
      Size = 38
      DisplayLabel = 'Идентификатор'
    end
  end
end
)";

// The two fields of the form, as the reader made them.
void ExpectFormFields(const TComponent& root) {
  auto* parts = dynamic_cast<TClientDataSet*>(root.FindComponent("parts"));
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->FieldCount(), 2);
  const TField* id = parts->Fields()[0];
  EXPECT_EQ(id->ClassName(), "TQAVAutoincField");
  EXPECT_EQ(id->FieldName(), "ID");
  EXPECT_EQ(id->DataType(), ftInteger);
  EXPECT_EQ(id->ProviderFlags(), (TProviderFlags{pfInWhere, pfInKey}));
  const TField* guid = parts->Fields()[1];
  EXPECT_EQ(guid->ClassName(), "TQAVGUIDFIeld");
  EXPECT_EQ(guid->DataType(), ftGuid);
  EXPECT_EQ(guid->Size(), 38);
  EXPECT_EQ(guid->DisplayLabel(), "Идентификатор");
}

TEST(FieldClassesForForms, AFormNamingThemReads) {
  ObjectPtr<TDataModule> root = MakeObject<TDataModule>(nullptr);
  ReadForm(*root, kFieldsForm, "fields form");
  ExpectFormFields(*root);
}

// The module library carries its own copy of the platform and the framework,
// their class registry with it: loading it, which registers the module's own
// field classes there, leaves the registrations of this program as they
// were, and a form read here goes on reading through them.
TEST(FieldClassesForForms, TheModuleLibraryKeepsItsRegistrationsToItself) {
  const char* const names[] = {"TQAVGUIDFIeld", "TQAVAutoincField"};
  std::vector<const ComponentClass*> ours;
  for (const char* name : names) {
    ours.push_back(FindComponentClass(name));
    ASSERT_TRUE(ours.back()) << name;
  }
  ModuleLibrary module(String(QAV_MODULE_DIR) + "/VornTNVED.so");
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(FindComponentClass(names[i]), ours[i]) << names[i];
  }
  ObjectPtr<TDataModule> root = MakeObject<TDataModule>(nullptr);
  ReadForm(*root, kFieldsForm, "fields form");
  ExpectFormFields(*root);
}

}  // namespace
