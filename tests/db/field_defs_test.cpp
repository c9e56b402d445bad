// Field definitions assigned whole from another data set's: the copies carry
// everything a definition holds, stand apart from their source, and build
// the same fields.
#include <gtest/gtest.h>

#include "platform/db/client_dataset.h"

namespace {

TEST(FieldDefs, AssignReplacesTheDefinitionsByIndependentCopies) {
  ObjectPtr<TClientDataSet> source(NewObject<TClientDataSet>(nullptr));
  source->FieldDefs().Add("ID", ftAutoInc, 0, true);
  source->FieldDefs().Add("NAME", ftString, 12, true);
  TFieldDef& price = source->FieldDefs().Add("PRICE", ftFloat);
  price.Precision = 18;
  source->FieldDefs().Add("NOTE", ftMemo).Attributes.Include(faReadonly);

  ObjectPtr<TClientDataSet> target(NewObject<TClientDataSet>(nullptr));
  target->FieldDefs().Add("OLD", ftInteger);
  target->FieldDefs().Add("OTHER", ftBoolean);
  target->FieldDefs().Assign(source->FieldDefs());

  ASSERT_EQ(target->FieldDefs().Count(), 4);
  EXPECT_EQ(target->FieldDefs().IndexOf("OLD"), -1);
  for (int i = 0; i < 4; ++i) {
    const TFieldDef& from = source->FieldDefs()[i];
    const TFieldDef& to = target->FieldDefs()[i];
    EXPECT_NE(&from, &to);
    EXPECT_EQ(to.Name, from.Name);
    EXPECT_EQ(to.DataType, from.DataType) << from.Name;
    EXPECT_EQ(to.Size, from.Size) << from.Name;
    EXPECT_EQ(to.Precision, from.Precision) << from.Name;
    EXPECT_EQ(to.Attributes, from.Attributes) << from.Name;
    EXPECT_EQ(to.FieldNo, i + 1) << from.Name;
  }
  EXPECT_EQ(target->FieldDefs()[3].Attributes, TFieldAttributes{faReadonly});

  // The copies stay as they were when the source changes.
  source->FieldDefs()[1].Size = 3;
  source->FieldDefs().Delete(0);
  EXPECT_EQ(target->FieldDefs()[1].Size, 12);
  EXPECT_EQ(target->FieldDefs().Count(), 4);

  target->FieldDefs().Assign(target->FieldDefs());
  EXPECT_EQ(target->FieldDefs().Count(), 4);

  target->CreateDataSet();
  ASSERT_EQ(target->FieldCount(), 4);
  EXPECT_EQ(target->FieldByName("ID")->DataType(), ftAutoInc);
  EXPECT_EQ(target->FieldByName("NAME")->Size(), 12);
  EXPECT_TRUE(target->FieldByName("NAME")->Required());
  EXPECT_TRUE(target->FieldByName("NOTE")->ReadOnly());

  ObjectPtr<TClientDataSet> empty(NewObject<TClientDataSet>(nullptr));
  target->FieldDefs().Assign(empty->FieldDefs());
  EXPECT_EQ(target->FieldDefs().Count(), 0);
}

}  // namespace
