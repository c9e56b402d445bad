// Field and index descriptions for the host, and fields built from the
// descriptions a host supplies.
#include <gtest/gtest.h>

#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/data/data_fixture.h"

using namespace data_test;

namespace {

// A field description with a label of its own.
class LabelledField : public TestField {
 public:
  LabelledField(WideString name, TFieldType type, std::int32_t size, WideString label)
      : TestField(std::move(name), type, size, true), label_(std::move(label)) {}
  BSTR Get_DisplayLabel() override { return BStr::Alloc(label_); }

 private:
  WideString label_;
};

TEST(QAVField, DescribesTheFieldAndMarksAutoIncrementKeys) {
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  AddField<TQAVAutoincField>(table.get(), "ID");
  TStringField* name = AddField<TStringField>(table.get(), "NAME", 40);
  name->SetRequired(true);
  name->SetDisplayLabel("Наименование");
  TFloatField* total = AddField<TFloatField>(table.get(), "TOTAL");
  total->SetFieldKind(fkCalculated);

  FieldsDataset dataset(table.get(), u"parts", {});
  ComPtr<IQAVField> idInfo = Adopt(dataset.Get_Field(0));
  EXPECT_EQ(BStr::Take(idInfo->Get_FieldName()), u"ID");
  EXPECT_EQ(idInfo->Get_DataType(), ftInteger);
  EXPECT_EQ(idInfo->Get_Size(), 0);
  EXPECT_EQ(idInfo->Get_Required(), 0);
  EXPECT_EQ(BStr::Take(idInfo->Get_DisplayLabel()), u"ID");
  EXPECT_TRUE(IsAutoincInfo(idInfo.get()));
  EXPECT_TRUE(idInfo.Query<IQAVAutoincField>());

  ComPtr<IQAVField> nameInfo = Adopt(dataset.Get_Field(1));
  EXPECT_EQ(nameInfo->Get_DataType(), ftString);
  EXPECT_EQ(nameInfo->Get_Size(), 40);
  EXPECT_EQ(nameInfo->Get_Required(), 1);
  EXPECT_EQ(nameInfo->Get_FieldKind(), fkData);
  EXPECT_EQ(BStr::Take(nameInfo->Get_DisplayLabel()), u"Наименование");
  EXPECT_FALSE(IsAutoincInfo(nameInfo.get()));
  EXPECT_EQ(Adopt(dataset.Get_Field(2))->Get_FieldKind(), fkCalculated);

  ComPtr<IQAVIndex> index = Index("sIndex_1", "CODE;NAME", 14);
  EXPECT_EQ(BStr::Take(index->Get_IndexName()), u"sIndex_1");
  EXPECT_EQ(BStr::Take(index->Get_IndexFields()), u"CODE;NAME");
  EXPECT_EQ(index->Get_Options(), 14);
}

TEST(CreateFieldFromInfo, ChoosesTheFieldClassAndCopiesTheDescription) {
  struct Case {
    const char* what;
    ComPtr<IQAVField> info;
    bool ownAutoinc;
    TFieldClass fieldClass;
    bool includeNonData;
    const char* className;  // nullptr: no field
    bool inUpdate;
  };
  auto info = [](TestField* i) { return ComPtr<IQAVField>(i); };
  const TFieldClass largeint = &CreateFieldOfClass<TLargeintField>;
  const TFieldClass qavAutoinc = &CreateFieldOfClass<TQAVAutoincField>;
  const Case cases[] = {
      {"calculated", info(NewObject<TestField>(u"C", ftInteger, 0, false, fkCalculated)), true, nullptr, false,
       nullptr, true},
      {"calculated, non-data fields wanted",
       info(NewObject<TestField>(u"C", ftInteger, 0, false, fkCalculated)), true, nullptr, true, "TIntegerField",
       true},
      {"own auto-increment key", info(NewObject<TestAutoincField>(u"ID")), true, nullptr, false,
       "TQAVAutoincField", false},
      {"platform auto-increment key", info(NewObject<TestAutoincField>(u"ID")), false, nullptr, false,
       "TAutoIncField", false},
      {"auto-increment key with a class", info(NewObject<TestAutoincField>(u"ID")), true, largeint, false,
       "TIntegerField", false},
      {"ftAutoInc with a class", info(NewObject<TestField>(u"ID", ftAutoInc)), true, qavAutoinc, false,
       "TQAVAutoincField", true},
      {"ftAutoInc", info(NewObject<TestField>(u"ID", ftAutoInc)), true, nullptr, false, "TAutoIncField", false},
      {"GUID", info(NewObject<TestField>(u"G", ftGuid, 38)), true, nullptr, false, "TQAVGUIDFIeld", true},
      {"integer with a class", info(NewObject<TestField>(u"N", ftInteger)), true, largeint, false,
       "TIntegerField", true},
      {"type without a class", info(NewObject<TestField>(u"A", ftADT)), true, nullptr, false, nullptr, true},
      {"unknown ordinal", info(NewObject<TestField>(u"A", TFieldType(200))), true, nullptr, false, nullptr, true},
  };
  for (const Case& c : cases) {
    ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
    TField* field = CreateFieldFromInfo(table.get(), c.info.get(), c.ownAutoinc, c.fieldClass, c.includeNonData);
    if (!c.className) {
      EXPECT_FALSE(field) << c.what;
      EXPECT_EQ(table->ComponentCount(), 0) << c.what;
      continue;
    }
    ASSERT_TRUE(field) << c.what;
    EXPECT_EQ(field->ClassName(), c.className) << c.what;
    EXPECT_EQ(field->Owner(), table.get()) << c.what;
    EXPECT_EQ(field->DataSet(), table.get()) << c.what;
    EXPECT_EQ(Utf8ToWide(field->FieldName()), BStr::Take(c.info->Get_FieldName())) << c.what;
    EXPECT_EQ(field->Size(), c.info->Get_Size()) << c.what;
    EXPECT_EQ(field->FieldKind(), c.info->Get_FieldKind()) << c.what;
    EXPECT_EQ(field->ProviderFlags().Contains(pfInUpdate), c.inUpdate) << c.what;
  }
}

TEST(CreateFieldFromInfo, SetsRequiredSizeAndLabelAndRefusesASizeTheClassRefuses) {
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  ComPtr<IQAVField> info(NewObject<LabelledField>(u"NAME", ftWideString, 30, u"Имя"));
  TField* field = CreateFieldFromInfo(table.get(), info.get(), true, nullptr, false);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->ClassName(), "TWideStringField");
  EXPECT_TRUE(field->Required());
  EXPECT_EQ(field->Size(), 30);
  EXPECT_EQ(field->DisplayLabel(), "Имя");
  EXPECT_EQ(table->FindField("name"), field);

  ComPtr<IQAVField> sized(NewObject<TestField>(u"QTY", ftInteger, 4));
  try {
    CreateFieldFromInfo(table.get(), sized.get(), true, nullptr, false);
    ADD_FAILURE() << "an integer field of size 4";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Invalid field size");
  }
  EXPECT_EQ(table->ComponentCount(), 2);
  EXPECT_EQ(table->FieldCount(), 1);
}

TEST(CreateFieldFromInfo, AnUnknownKindIsRefusedBeforeAnyFieldIsMade) {
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  ComPtr<IQAVField> info(NewObject<TestField>(u"N", ftInteger, 0, false, TFieldKind(5)));
  EXPECT_THROW(CreateFieldFromInfo(table.get(), info.get(), true, nullptr, true), EConvertError);
  EXPECT_EQ(table->ComponentCount(), 0);
  EXPECT_EQ(table->FieldCount(), 0);
}

TEST(InitFieldsFromDataset, ReplacesTheFieldsAndMarksTheFirstIndexAsKey) {
  ObjectPtr<TClientDataSet> source = MakeObject<TClientDataSet>(nullptr);
  AddField<TQAVAutoincField>(source.get(), "ID");
  AddField<TStringField>(source.get(), "CODE", 10);
  AddField<TQAVGUIDFIeld>(source.get(), "GUID");
  AddField<TStringField>(source.get(), "NAME", 40);
  AddField<TFloatField>(source.get(), "TOTAL")->SetFieldKind(fkCalculated);

  struct Case {
    const char* what;
    std::vector<ComPtr<IQAVIndex>> indexes;
    bool firstIndexOnly;
    String indexList;
    std::vector<String> keys;
  };
  const Case cases[] = {
      {"every index", {Index("ID", "ID", 3), Index("sIndex_1", "CODE;NAME", 12)}, false, "ID\nCODE;NAME\n", {"ID"}},
      {"first index only, names trimmed and in other letter case",
       {Index("sIndex_0", "code; name ", 3), Index("GUID", "GUID", 10)}, true, "code; name \n", {"CODE", "NAME"}},
      {"no indexes", {}, false, "", {}},
  };
  for (const Case& c : cases) {
    ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
    AddField<TStringField>(table.get(), "OLD", 5);
    TStringList indexes;
    indexes.Add("stale");
    ComPtr<FieldsDataset> dataset(NewObject<FieldsDataset>(source.get(), u"parts", c.indexes));
    EXPECT_EQ(InitFieldsFromDataset(table.get(), &indexes, dataset.get(), c.firstIndexOnly, true, nullptr, false),
              table.get());
    EXPECT_EQ(indexes.Text(), c.indexList) << c.what;
    ASSERT_EQ(table->FieldCount(), 4) << c.what;
    EXPECT_FALSE(table->FindField("OLD")) << c.what;
    EXPECT_FALSE(table->FindField("TOTAL")) << c.what;
    const char* classes[] = {"TQAVAutoincField", "TStringField", "TQAVGUIDFIeld", "TStringField"};
    for (int i = 0; i < 4; ++i) {
      TField* field = table->Fields()[i];
      EXPECT_EQ(field->ClassName(), classes[i]) << c.what;
      EXPECT_EQ(field->FieldName(), source->Fields()[i]->FieldName()) << c.what;
      bool key = false;
      for (const String& k : c.keys) key = key || k == field->FieldName();
      EXPECT_EQ(field->ProviderFlags().Contains(pfInKey), key) << c.what << " " << field->FieldName();
    }
    EXPECT_FALSE(table->Fields()[0]->ProviderFlags().Contains(pfInUpdate)) << c.what;
  }

  // Without a list for the index field lists, only the fields are made.
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  ComPtr<FieldsDataset> dataset(NewObject<FieldsDataset>(source.get(), u"parts", std::vector{Index("ID", "ID", 3)}));
  InitFieldsFromDataset(table.get(), nullptr, dataset.get(), false, false, nullptr, true);
  ASSERT_EQ(table->FieldCount(), 5);
  EXPECT_EQ(table->Fields()[0]->ClassName(), "TAutoIncField");
  EXPECT_TRUE(table->Fields()[0]->ProviderFlags().Contains(pfInKey));
  EXPECT_EQ(table->Fields()[4]->FieldKind(), fkCalculated);
}

}  // namespace
