// A table read from a form: every published property of the table
// component, its events bound to methods of the form's root.
#include <gtest/gtest.h>

#include "platform/forms/class_registry.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"
#include "table_fixture.h"

using namespace table_test;

namespace {

const char* const kForm = R"(
object dm_form: TableFormDm
  object master: TcdsTable
  end
  object goods: TcdsTable
    FraseList = ('первая' 'вторая')
    Indexes = ('ID;CODE' '/uNAME')
    Databasename = 'Склад'
    Fullname = 'Склад. Товары'
    UpdateType = umAppendAndReplace
    TableName = 'goods'
    AutoCreate = True
    UserFields = ('NAME')
    OnValCheck = Checked
    BeforeUpdate = Checked
    FromModule = True
    HiddenName = 'скрытое'
    UpdateMaster = master
    BeforeDataUpdate = Checked
    SecondAfterPost = Checked
    ForceCheck = True
    NoPrimary = True
  end
end
)";

class TableFormDm : public TDataModule {
 public:
  using TDataModule::TDataModule;
  void Checked(TObject* Sender) { senders.push_back(Sender); }
  std::vector<TObject*> senders;
};

const RegisteredClass tableFormDmClass =
    ClassBuilder<TableFormDm>("TableFormDm", "TDataModule").Method("Checked", &TableFormDm::Checked).Register();

}  // namespace

TEST(TableForm, ReadsEveryPublishedPropertyOfTheTable) {
  ObjectPtr<TableFormDm> dm = MakeObject<TableFormDm>(nullptr);
  ReadForm(*dm, kForm, "dm_form");
  auto* goods = dynamic_cast<TcdsTable*>(dm->FindComponent("goods"));
  auto* master = dynamic_cast<TcdsTable*>(dm->FindComponent("master"));
  ASSERT_TRUE(goods && master);

  EXPECT_EQ(goods->FraseList()->Text(), "первая\nвторая\n");
  EXPECT_EQ(goods->Indexes()->Count(), 2);
  EXPECT_EQ(goods->pk_fields().Count(), 2);
  EXPECT_EQ(Adopt(static_cast<IQAVDataset*>(goods)->Get_Index(1))->Get_Options(), 10);
  EXPECT_EQ(goods->Databasename(), "Склад");
  EXPECT_EQ(goods->Fullname(), "Склад. Товары");
  EXPECT_EQ(goods->UpdateType(), umAppendAndReplace);
  EXPECT_EQ(goods->TableName(), "goods");
  EXPECT_TRUE(goods->AutoCreate());
  EXPECT_EQ(goods->UserFields()->Count(), 1);
  EXPECT_TRUE(goods->FromModule());
  EXPECT_EQ(goods->HiddenName(), "скрытое");
  EXPECT_EQ(goods->UpdateMaster(), master);
  EXPECT_TRUE(goods->ForceCheck());
  EXPECT_TRUE(goods->NoPrimary());
  EXPECT_EQ(Adopt(static_cast<IQAVDataset*>(goods)->Get_Index(0))->Get_Options(), 8);

  // A table whose form leaves UpdateType out keeps umReplace.
  EXPECT_EQ(master->UpdateType(), umReplace);
  EXPECT_FALSE(master->AutoCreate());
  EXPECT_FALSE(master->NoPrimary());

  goods->OnValCheck(goods);
  goods->BeforeUpdate(goods);
  goods->BeforeDataUpdate(goods);
  goods->SecondAfterPost(goods);
  EXPECT_EQ(dm->senders, (std::vector<TObject*>(4, goods)));

  // The master goes first: the table forgets it.
  master->Free();
  EXPECT_EQ(goods->UpdateMaster(), nullptr);
}

TEST(TableForm, TheDetailTableListIsReplacedWhenWrittenAndForgetsTablesThatGo) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  ObjectPtr<TcdsTable> a = MakeObject<TcdsTable>(nullptr);
  ObjectPtr<TcdsTable> b = MakeObject<TcdsTable>(nullptr);
  EXPECT_EQ(table->SelfRef(), table.get());
  const std::vector<TcdsTable*> both = {a.get(), b.get()};
  table->SetTableList(&both);
  table->SetTableList(&both);
  EXPECT_EQ(table->TableList(), both);
  a.reset();
  EXPECT_EQ(table->TableList(), (std::vector<TcdsTable*>{b.get()}));
  table->SetTableList(nullptr);
  EXPECT_TRUE(table->TableList().empty());
}
