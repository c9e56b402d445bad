// What a table tells the host about itself: index descriptions built from
// index strings, field descriptions, names, update method and the small
// interfaces IQAVUpdateType, IQAVTableType and IQAVPdoxUpdateTable.
#include <gtest/gtest.h>

#include "table_fixture.h"
#include "platform/com/error_info.h"
#include "tests/support/text_arg.h"

using namespace table_test;

namespace {

struct IndexCase {
  const char* indexString;
  int number;
  bool noPrimary;
  const char* name;
  const char* fields;
  std::int32_t options;
};

const IndexCase kIndexCases[] = {
    {"ID", 0, false, "ID", "ID", 3},
    {"ID", 0, true, "ID", "ID", 8},
    {"CODE", 1, false, "CODE", "CODE", 8},
    {"/cCODE", 1, false, "CODE", "CODE", 0},
    {"/uCODE", 1, false, "CODE", "CODE", 10},
    {"/d/uCODE", 1, false, "CODE", "CODE", 14},
    {"/u/dCODE", 1, false, "CODE", "CODE", 14},
    {"/dID", 0, false, "ID", "ID", 7},
    {"/cID", 0, false, "ID", "ID", 3},
    {"/tTEXT", 2, false, "TEXT", "TEXT", 72},
    {"/t/cTEXT", 2, false, "TEXT", "TEXT", 64},
    {"ID;CODE", 3, false, "sIndex_3", "ID;CODE", 8},
    {"ID;CODE", 0, false, "sIndex_0", "ID;CODE", 3},
    {" NAME ", 1, false, "NAME", " NAME ", 8},
    {"/d", 1, false, "", "", 12},
    // Characters are counted, not bytes.
    {"/dЦЕНА", 1, false, "ЦЕНА", "ЦЕНА", 12},
    {"ЦЕНА/d", 1, false, "НА/d", "НА/d", 12},
    {"№/d", 1, false, "d", "d", 12},
    {"/u/tИМЯ;КОД", 2, false, "sIndex_2", "ИМЯ;КОД", 74},
};

}  // namespace

TEST(IndexDescription, OptionsNamesAndFieldListsOfIndexStrings) {
  for (const IndexCase& c : kIndexCases) {
    const IndexStringInfo info = DescribeIndexString(c.indexString, c.number, c.noPrimary);
    SCOPED_TRACE(String(c.indexString) + " #" + std::to_string(c.number));
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.fields, c.fields);
    EXPECT_EQ(info.options, c.options);
  }
}

TEST(IndexDescription, NumberCountsAsSignedEightBits) {
  const std::pair<int, const char*> cases[] = {
      {0, "sIndex_0"}, {127, "sIndex_127"}, {128, "sIndex_-128"}, {255, "sIndex_-1"}, {256, "sIndex_0"}};
  for (const auto& [number, name] : cases) EXPECT_EQ(IndexNameFor(number, "A;B"), name) << number;
  EXPECT_EQ(IndexNameFor(300, "\tCODE "), "CODE");
}

TEST(IndexDescription, TheNotesTableDescribesItsThreeIndexesToTheHost) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  IQAVDataset* dataset = table.get();
  EXPECT_EQ(dataset->Get_IndexCount(), 0);
  table->Indexes()->Add("ID");
  table->Indexes()->Add("CODE");
  table->Indexes()->Add("/tTEXT");
  ASSERT_EQ(dataset->Get_IndexCount(), 3);
  const std::tuple<WideString, WideString, std::int32_t> expected[] = {
      {u"ID", u"ID", 3}, {u"CODE", u"CODE", 8}, {u"TEXT", u"TEXT", 72}};
  for (int i = 0; i < 3; ++i) {
    ComPtr<IQAVIndex> index = Adopt(dataset->Get_Index(i));
    EXPECT_EQ(BStr::Take(index->Get_IndexName()), std::get<0>(expected[i]));
    EXPECT_EQ(BStr::Take(index->Get_IndexFields()), std::get<1>(expected[i]));
    EXPECT_EQ(index->Get_Options(), std::get<2>(expected[i]));
  }
  // Out of range the description answers nil, with the list error as the reason.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(Adopt(dataset->Get_Index(3)), nullptr);
  EXPECT_NE(TakeErrorMessage().find("List index out of bounds"), String::npos);
  table->SetNoPrimary(true);
  EXPECT_EQ(Adopt(dataset->Get_Index(0))->Get_Options(), 8);
  EXPECT_EQ(table->GetFullIndex("/t"), "/tTEXT");
  EXPECT_EQ(table->GetFullIndex("NAME"), "NAME");
  EXPECT_EQ(table->GetFullIndex(""), "");
}

TEST(IndexDescription, KeyFieldsFollowTheFirstIndexString) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  TStringList strings;
  strings.Add("ID;CODE");
  strings.Add("CODE");
  table->SetIndexes(&strings);
  EXPECT_EQ(table->pk_fields().Count(), 2);
  EXPECT_EQ(table->pk_fields().Strings(0), "ID");
  EXPECT_EQ(table->pk_fields().Strings(1), "CODE");
  strings.Clear();
  strings.Add("CODE");
  table->SetIndexes(&strings);
  ASSERT_EQ(table->pk_fields().Count(), 1);
  EXPECT_EQ(table->pk_fields().Strings(0), "CODE");
  table->Indexes()->Clear();
  EXPECT_EQ(table->pk_fields().Count(), 0);
  EXPECT_TRUE(table->getkeyvalues().IsNull());
}

TEST(HostDescription, NamesProviderAndUpdateMethodOfANewTable) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  IQAVDataset* dataset = table.get();
  EXPECT_EQ(dataset->AUpdateType(), 0);
  EXPECT_EQ(static_cast<IQAVUpdateType*>(table.get())->get_UpdateType(), 0);
  EXPECT_TRUE(table->ModifySQL());
  EXPECT_TRUE(table->LocateAfterRefresh());
  EXPECT_TRUE(table->FillDefaultValues());
  EXPECT_TRUE(table->isOpenDetailTables());
  EXPECT_FALSE(table->NoApply());
  EXPECT_EQ(table->AppliedRecords(), 0);

  EXPECT_EQ(dataset->Set_FullName(test_text::Arg(u"Пояснения. Текст")), S_OK);
  EXPECT_EQ(dataset->Set_tablename(test_text::Arg(u"vorn_text")), S_OK);
  EXPECT_EQ(dataset->Set_ProviderName(test_text::Arg(u"prv_vorn_text")), S_OK);
  EXPECT_EQ(table->Fullname(), "Пояснения. Текст");
  EXPECT_EQ(BStr::Take(dataset->Get_FullName()), u"Пояснения. Текст");
  EXPECT_EQ(BStr::Take(dataset->Get_tablename()), u"vorn_text");
  EXPECT_EQ(table->ProviderName(), "prv_vorn_text");
  EXPECT_EQ(BStr::Take(dataset->Get_ProviderName()), u"prv_vorn_text");

  static_cast<IQAVUpdateType*>(table.get())->set_UpdateType(3);
  EXPECT_EQ(table->UpdateType(), umDelete);
  EXPECT_EQ(dataset->AUpdateType(), 3);

  // The host finds every interface through any of them.
  ComPtr<IQAVTableType> type;
  ASSERT_TRUE(Supports(static_cast<IUnknown*>(dataset), type));
  EXPECT_EQ(type->ATableType(), -1);
  ComPtr<IQAVPdoxUpdateTable> pdox;
  EXPECT_TRUE(Supports(type, pdox));
}

TEST(HostDescription, FieldDescriptionsInFieldOrder) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  auto* id = NewObject<TQAVAutoincField>(table.get());
  id->SetFieldName("ID");
  id->SetDataSet(table.get());
  auto* code = NewObject<TStringField>(table.get());
  code->SetFieldName("CODE");
  code->SetSize(6);
  code->SetDisplayLabel("Код");
  code->SetRequired(true);
  code->SetDataSet(table.get());
  auto* memo = NewObject<TMemoField>(table.get());
  memo->SetFieldName("TEXT");
  memo->SetDataSet(table.get());

  IQAVDataset* dataset = table.get();
  ASSERT_EQ(dataset->Get_FieldCount(), 3);
  struct Expected {
    WideString name;
    TFieldType type;
    std::int32_t size, required;
    WideString label;
    bool autoinc;
  };
  const Expected expected[] = {{u"ID", ftInteger, 0, 0, u"ID", true},
                               {u"CODE", ftString, 6, 1, u"Код", false},
                               {u"TEXT", ftMemo, 0, 0, u"TEXT", false}};
  for (int i = 0; i < 3; ++i) {
    ComPtr<IQAVField> field = Adopt(dataset->Get_Field(i));
    EXPECT_EQ(BStr::Take(field->Get_FieldName()), expected[i].name);
    EXPECT_EQ(field->Get_DataType(), expected[i].type);
    EXPECT_EQ(field->Get_Size(), expected[i].size);
    EXPECT_EQ(field->Get_Required(), expected[i].required);
    EXPECT_EQ(field->Get_FieldKind(), fkData);
    EXPECT_EQ(BStr::Take(field->Get_DisplayLabel()), expected[i].label);
    ComPtr<IQAVAutoincField> marker;
    EXPECT_EQ(Supports(field, marker), expected[i].autoinc) << i;
  }
  // Out of range the description answers nil, with the list error as the reason.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(Adopt(dataset->Get_Field(3)), nullptr);
  EXPECT_NE(TakeErrorMessage().find("List index out of bounds"), String::npos);
  EXPECT_TRUE(TcdsTable::IsAutoInc(id));
  EXPECT_FALSE(TcdsTable::IsCopyable(id));
  EXPECT_TRUE(TcdsTable::IsCopyable(code));
  EXPECT_FALSE(TcdsTable::IsCopyable(nullptr));
}

TEST(HostDescription, GuidFieldsOfTheDataAreTheModulesGuidFieldClass) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->FieldDefs().Add("ID", ftInteger);
  table->FieldDefs().Add("UID", ftGuid, 38);
  table->CreateDataSet();
  EXPECT_NE(dynamic_cast<TQAVGUIDFIeld*>(table->FieldByName("UID")), nullptr);
  EXPECT_EQ(dynamic_cast<TQAVGUIDFIeld*>(table->FieldByName("ID")), nullptr);
  EXPECT_FALSE(TcdsTable::IsCopyable(table->FieldByName("UID")));
}

TEST(HostDescription, MaintenanceRequestsRefuseAllButRefreshAndTheTwoEvents) {
  Goods goods(3);
  ObjectPtr<TcdsTable> table = goods.Table();
  IQAVPdoxUpdateTable* pdox = table.get();
  int valChecks = 0, beforeUpdates = 0;
  table->OnValCheck = [&](TDataSet* ds) { valChecks += ds == table.get(); };
  table->BeforeDataUpdate = [&](TDataSet* ds) { beforeUpdates += ds == table.get(); };

  VARIANT_BOOL changed = VARIANT_TRUE;
  // An out text is written, never freed: a mark that is no text shows whether it was.
  char16_t mark = u'x';
  BSTR msg = &mark;
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT result;
  };
  const Case cases[] = {
      {"Pdox_UpdateTable", [&] { return pdox->Pdox_UpdateTable(&changed); }, E_FAIL},
      {"Pdox_UpdateData", [&] { return pdox->Pdox_UpdateData(1, test_text::Arg(u"/tmp"), &changed); }, E_FAIL},
      {"Pdox_Reindex", [&] { return pdox->Pdox_Reindex(); }, E_FAIL},
      {"Pdox_Refresh closed", [&] { return pdox->Pdox_Refresh(); }, S_OK},
      {"Pdox_DoBeforeUpdate", [&] { return pdox->Pdox_DoBeforeUpdate(); }, S_OK},
      {"Pdox_DoValCheck", [&] { return pdox->Pdox_DoValCheck(&msg); }, S_OK},
      {"Pdox_DoCheckUse", [&] { return pdox->Pdox_DoCheckUse(&msg); }, E_FAIL},
      {"Pdox_DoPackTable", [&] { return pdox->Pdox_DoPackTable(&msg); }, E_FAIL},
      {"Pdox_DoValCheck nil", [&] { return pdox->Pdox_DoValCheck(nullptr); }, S_OK},
      {"Pdox_DoPackTable nil", [&] { return pdox->Pdox_DoPackTable(nullptr); }, E_FAIL},
  };
  for (const Case& c : cases) {
    msg = &mark;
    const HRESULT hr = c.call();
    EXPECT_EQ(hr, c.result) << c.name;
    const bool clears = String(c.name).starts_with("Pdox_Do") && String(c.name) != "Pdox_DoBeforeUpdate" &&
                        !String(c.name).ends_with("nil");
    EXPECT_EQ(msg, clears ? nullptr : &mark) << c.name;
  }
  EXPECT_TRUE(changed);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(valChecks, 2);
  EXPECT_EQ(beforeUpdates, 1);

  // Refresh rereads an open table.
  table->Open();
  goods.source->SetValue({OleVariant(std::int32_t(2))}, "NAME", OleVariant(String("другой")));
  EXPECT_EQ(pdox->Pdox_Refresh(), S_OK);
  EXPECT_EQ(Column(*table, "NAME"), (Strings{"Товар 1", "другой", "Товар 3"}));
}
