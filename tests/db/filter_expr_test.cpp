// Filter expressions of a client table (the Filter text) beside the OnFilterRecord event.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/rtl/string_list.h"

TEST(DataSet, FiltersByExpressionAndByEvent) {
  auto ds = MakeTable({{1, "Anna", 10}, {2, "boris", 20}, {3, "Anton", 30}, {4, nullptr, 40}});
  struct Case {
    const char* filter;
    TFilterOptions options;
    Strings ids;
  };
  const Case cases[] = {
      {"AMOUNT > 15 and AMOUNT < 35", {}, {"2", "3"}},
      {"NAME = 'An*'", {}, {"1", "3"}},
      {"NAME = 'An*'", {foNoPartialCompare}, {}},
      {"NAME = 'BORIS'", {foCaseInsensitive}, {"2"}},
      {"NAME IS NULL or ID = 1", {}, {"1", "4"}},
      {"NAME <> NULL", {}, {"1", "2", "3"}},
      {"not (ID in (1, 2))", {}, {"3", "4"}},
      {"NAME like '%o%'", {}, {"2", "3"}},
      {"UPPER(NAME) = 'ANNA'", {}, {"1"}},
      {"ID * 10 = AMOUNT and [ID] >= 3", {}, {"3", "4"}},
  };
  for (const Case& c : cases) {
    ds->SetFiltered(false);
    ds->SetFilter(c.filter);
    ds->SetFilterOptions(c.options);
    ds->SetFiltered(true);
    EXPECT_EQ(Column(*ds, "ID"), c.ids) << c.filter;
    EXPECT_EQ(ds->RecordCount(), int(c.ids.size())) << c.filter;
  }
  ds->SetFilter("");
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 2 == 0; };
  ds->SetFiltered(false);
  ds->SetFiltered(true);
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "4"}));
  ds->Last();
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_THROW(ds->SetFilter("ID = = 3"), EDatabaseError);
  EXPECT_THROW(ds->SetFilter("NOPE = 3"), EDatabaseError);
}

TEST(DataSet, LikeMatchesCharactersOfAnyScriptAndFoldsTheirCaseAsComparisonsDo) {
  auto ds = MakeTable({{1, "Анна", 10}, {2, "АННА", 20}, {3, "Анастасия", 30}, {4, "Anna", 40}, {5, "Ёлка", 50}});
  struct Case {
    const char* filter;
    TFilterOptions options;
    Strings ids;
  };
  const Case cases[] = {
      {"NAME like 'АННА'", {}, {"2"}},
      {"NAME like 'АННА'", {foCaseInsensitive}, {"1", "2"}},
      {"NAME = 'АННА'", {foCaseInsensitive}, {"1", "2"}},
      {"NAME like 'Ан_а'", {}, {"1"}},
      {"NAME like 'ан_а'", {foCaseInsensitive}, {"1", "2"}},
      {"NAME like '____'", {}, {"1", "2", "4", "5"}},
      {"NAME like '%на'", {}, {"1"}},
      {"NAME like 'ан%я'", {foCaseInsensitive}, {"3"}},
      {"NAME like 'ёЛ%'", {foCaseInsensitive}, {"5"}},
      {"NAME not like '%Н%'", {foCaseInsensitive}, {"4", "5"}},
  };
  for (const Case& c : cases) {
    ds->SetFiltered(false);
    ds->SetFilter(c.filter);
    ds->SetFilterOptions(c.options);
    ds->SetFiltered(true);
    EXPECT_EQ(Column(*ds, "ID"), c.ids) << c.filter << (c.options.Contains(foCaseInsensitive) ? ", any case" : "");
  }
}

TEST(DataSet, AFilterSetBeforeTheTableOpensHoldsOnceItIsOpen) {
  auto source = MakeTable({{1, "Anna", 10}, {2, "boris", 20}, {3, "Anton", 30}});
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->SetFilter("AMOUNT > 15");
  ds->SetFiltered(true);
  ds->SetData(source->Data());
  ASSERT_TRUE(ds->Active());
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "3"}));
  ds->Close();
  ds->SetFilter("AMOUNT < 15");
  ds->SetData(source->Data());
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1"}));
}
