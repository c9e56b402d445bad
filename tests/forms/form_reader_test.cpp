// The form reader: components made in order, their properties set, references resolved, Loaded called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"
#include "tests/forms/test_components.h"

namespace {

std::vector<std::string> ComponentNames(const TComponent& owner) {
  std::vector<std::string> names;
  for (int i = 0; i < owner.ComponentCount(); ++i) names.push_back(owner.Components(i)->Name());
  return names;
}

template <class T>
T* Find(const TComponent& owner, const std::string& name) {
  return dynamic_cast<T*>(owner.FindComponent(name));
}

class FormReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }
};

TEST_F(FormReaderTest, BuildsTheModuleFromItsFormInCreationOrder) {
  auto dm = MakeObject<TestModule>();
  EXPECT_EQ(dm->Name(), "dm_test");
  EXPECT_EQ(dm->Tag(), 7);
  EXPECT_EQ(ComponentNames(*dm),
            (std::vector<std::string>{"conn", "orders", "ordersID", "ordersNAME", "lines"}));
  for (int i = 0; i < dm->ComponentCount(); ++i) EXPECT_EQ(dm->Components(i)->Owner(), dm.get());
  EXPECT_EQ(dm->conn, Find<FormsConnection>(*dm, "conn"));
  EXPECT_EQ(dm->orders, Find<TestTable>(*dm, "orders"));
  EXPECT_EQ(dm->lines, Find<TestTable>(*dm, "lines"));
}

TEST_F(FormReaderTest, SetsPropertiesOfEveryKind) {
  auto dm = MakeObject<TestModule>();
  const FormsConnection& conn = *dm->conn;
  EXPECT_EQ(conn.serverName, "Пояснения");
  EXPECT_EQ(conn.port, 5432);
  EXPECT_DOUBLE_EQ(conn.timeout, 2.5);
  EXPECT_EQ(conn.mode, tmReadWrite);
  EXPECT_EQ(conn.options, (Set<TestOption>{toFast, toQuiet}));
  EXPECT_TRUE(conn.Connected());

  const TestTable& orders = *dm->orders;
  EXPECT_EQ(orders.tableName, "orders");
  EXPECT_EQ(orders.indexes.Text(), "ID\nCODE;NAME\n");
  EXPECT_EQ(orders.connection, dm->conn);
  ASSERT_EQ(orders.fields.size(), 2u);
  EXPECT_EQ(orders.fields[0], Find<TestField>(*dm, "ordersID"));
  EXPECT_EQ(orders.fields[1]->fieldName, "NAME");
  EXPECT_EQ(orders.fields[1]->size, 255);
  EXPECT_EQ(orders.fields[1]->table, dm->orders);
  EXPECT_EQ(dm->lines->master, dm->orders);

  ASSERT_TRUE(orders.AfterOpen);
  orders.AfterOpen(dm->orders);
  EXPECT_EQ(Log().back(), "AfterOpen orders");
}

TEST_F(FormReaderTest, KeepsTheLoadingStateWhileReadingThenCallsLoadedInCreationOrder) {
  auto dm = MakeObject<TestModule>();
  EXPECT_TRUE(dm->conn->stateAtSet.Contains(csLoading));
  EXPECT_TRUE(dm->conn->stateAtSet.Contains(csReading));
  // The streamed Connected takes effect in Loaded, once reading has ended;
  // the create event follows the whole construction.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Loaded dm_test", "Loaded conn", "Connect conn",
                                             "Loaded orders", "Loaded ordersID", "Loaded ordersNAME",
                                             "Loaded lines", "Create after construction"}));
  EXPECT_FALSE(dm->ComponentState().Contains(csLoading));
  for (int i = 0; i < dm->ComponentCount(); ++i) {
    EXPECT_FALSE(dm->Components(i)->ComponentState().Contains(csLoading));
    EXPECT_FALSE(dm->Components(i)->ComponentState().Contains(csReading));
  }
}

TEST_F(FormReaderTest, OldCreateOrderRunsTheCreateEventInsideTheConstructor) {
  const FormResource form("TTestModuleOld", "object dm_old: TestModule\n"
                                            "  OldCreateOrder = True\n"
                                            "  OnCreate = ModuleCreate\n"
                                            "end\n");
  auto dm = MakeObject<TestModule>(nullptr, "TTestModuleOld");
  EXPECT_EQ(Log().back(), "Create during construction");
}

TEST_F(FormReaderTest, TheDestroyEventRunsWhileTheComponentsStillExist) {
  MakeObject<TestModule>().reset();
  EXPECT_EQ(Log().back(), "Destroy with 5 components");
}

TEST_F(FormReaderTest, ReferencesMayNameComponentsThatComeLaterOrNil) {
  auto dm = MakeObject<TestEmptyModule>();
  ReadForm(*dm,
           "object m: TestEmptyModule\n"
           "  object orders: TestTable\n"
           "    Master = lines\n"
           "    Connection = nil\n"
           "  end\n"
           "  object lines: TestTable\n"
           "    Partner = M\n"
           "  end\n"
           "end\n",
           "m");
  EXPECT_EQ(dm->orders->master, Find<TestTable>(*dm, "lines"));
  EXPECT_EQ(dm->orders->connection, nullptr);
  EXPECT_EQ(Find<TestTable>(*dm, "lines")->partner, dm.get()) << "the root, by its form name";
}

TEST_F(FormReaderTest, PropertiesOfAncestorClassesApply) {
  auto dm = MakeObject<TestEmptyModule>();
  ReadForm(*dm, "object m: TestEmptyModule object c: FormsConnection Tag = -1001 end end", "m");
  EXPECT_EQ(Find<FormsConnection>(*dm, "c")->Tag(), -1001);
}

TEST_F(FormReaderTest, InheritedObjectsChangeComponentsThatExist) {
  auto dm = MakeObject<TestModule>();
  Log().clear();
  ReadForm(*dm,
           "inherited dm_test: TestModule\n"
           "  inherited orders: TestTable\n"
           "    TableName = 'orders2'\n"
           "  end\n"
           "end\n",
           "derived");
  EXPECT_EQ(dm->orders->tableName, "orders2");
  EXPECT_EQ(dm->ComponentCount(), 5);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Loaded dm_test", "Loaded orders"}));
}

TEST_F(FormReaderTest, TheRootTakesAUniqueNameAmongItsOwnersComponents) {
  auto owner = MakeObject<TComponent>();
  auto first = MakeObject<TestModule>(owner.get());
  auto second = MakeObject<TestModule>(owner.get());
  EXPECT_EQ(first->Name(), "dm_test");
  EXPECT_EQ(second->Name(), "dm_test_1");
}

struct Refused {
  std::string text;
  int line;
  int column;
  std::string reason;
};

TEST_F(FormReaderTest, RefusedFormsSayWhereAndWhy) {
  const std::string head = "object m: TestEmptyModule\n";
  const std::vector<Refused> cases = {
      {"object m: TNope\nend", 1, 1, "unknown class 'TNope'"},
      {"object m: TestModule\nend", 1, 1, "a TestEmptyModule cannot be read as a TestModule"},
      {head + "  object x: TNope\n  end\nend", 2, 3, "unknown class 'TNope'"},
      {head + "  object c: FormsConnection\n    Colour = 1\n  end\nend", 3, 5,
       "class 'FormsConnection' has no property 'Colour'"},
      {head + "  object c: FormsConnection\n    ServerName = 5\n  end\nend", 3, 18,
       "FormsConnection.ServerName: expects a string, not an integer"},
      {head + "  object c: FormsConnection\n    Connected = 1\n  end\nend", 3, 17,
       "FormsConnection.Connected: expects True or False, not an integer"},
      {head + "  object c: FormsConnection\n    Mode = tmNone\n  end\nend", 3, 12,
       "FormsConnection.Mode: 'tmNone' is not one of the property's values"},
      {head + "  object c: FormsConnection\n    Mode = 'tmRead'\n  end\nend", 3, 12,
       "FormsConnection.Mode: expects an enumeration value, not a string"},
      {head + "  object c: FormsConnection\n    Options = [toFast, toSlow]\n  end\nend", 3, 15,
       "FormsConnection.Options: 'toSlow' is not a member of the property's set"},
      {head + "  object c: FormsConnection\n    Port = 70000\n  end\nend", 3, 12,
       "FormsConnection.Port: 70000 is out of the range -32768..32767"},
      {head + "  object c: FormsConnection\n    Timeout = 'x'\n  end\nend", 3, 15,
       "FormsConnection.Timeout: expects a number, not a string"},
      {head + "  object t: TestTable\n    Indexes = 'ID'\n  end\nend", 3, 15,
       "TestTable.Indexes: expects a list of strings, not a string"},
      {head + "  object t: TestTable\n    Connection = nowhere\n  end\nend", 3, 18,
       "TestTable.Connection: the form has no component 'nowhere'"},
      {head + "  object t: TestTable\n    Connection = u\n  end\n  object u: TestTable\n  end\nend", 3,
       18, "TestTable.Connection: component 'u' (TestTable) does not fit the property"},
      {head + "  object t: TestTable\n    AfterOpen = Nope\n  end\nend", 3, 17,
       "TestTable.AfterOpen: the root has no published method 'Nope'"},
      {head + "  object t: TestTable\n    object f: TestField\n      Size = 0\n    end\n  end\nend", 4,
       14, "TestField.Size: Invalid field size"},
      {head + "  object c: FormsConnection\n  end\n  object C: FormsConnection\n  end\nend", 4, 3,
       "FormsConnection.Name: A component named C already exists"},
      {head + "  object t: TestTable\n    object u: TestTable\n    end\n  end\nend", 3, 5,
       "a TestTable cannot be nested inside another object"},
      {head + "  object c: FormsConnection\n    object f: TestField\n    end\n  end\nend", 3, 5,
       "a TestField cannot be nested inside 'c' (FormsConnection)"},
      {head + "  object t: TestTable\n    object f: TestAbstractField\n    end\n  end\nend", 3, 5,
       "class 'TestAbstractField' cannot be created"},
      {head + "  inherited zz: TestTable\n  end\nend", 2, 3, "no inherited component 'zz'"},
      {head + "  object orders: FormsConnection\n  end\nend", 2, 3,
       "'orders' (FormsConnection) does not fit the published field of that name"},
  };
  for (const Refused& c : cases) {
    auto dm = MakeObject<TestEmptyModule>();
    try {
      ReadForm(*dm, c.text, "dm_test");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EFormError& e) {
      EXPECT_EQ(e.Reason(), c.reason) << c.text;
      EXPECT_EQ(e.Position().line, c.line) << c.text;
      EXPECT_EQ(e.Position().column, c.column) << c.text;
      EXPECT_EQ(e.Source(), "dm_test");
    }
  }
}

TEST_F(FormReaderTest, AFormThatFailsLeavesTheConstructorAndLeaksNothing) {
  const FormResource form("TTestModuleBad", "object dm_bad: TestModule\n"
                                            "  object conn: FormsConnection\n"
                                            "    Port = 'x'\n"
                                            "  end\n"
                                            "end\n");
  EXPECT_THROW(MakeObject<TestModule>(nullptr, "TTestModuleBad"), EFormError);
}

TEST_F(FormReaderTest, ResourcesAreFoundByNameAndTheLatestRegistrationWins) {
  auto dm = MakeObject<TestEmptyModule>();
  try {
    ReadFormResource(*dm, "TNoSuchForm");
    ADD_FAILURE() << "read a form that was never registered";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Resource TNoSuchForm not found");
  }
  const FormResource earlier("TestEmptyModule", "object first: TestEmptyModule end");
  {
    const FormResource later("TestEmptyModule", "object second: TestEmptyModule end");
    ReadFormResource(*dm, "TestEmptyModule");
    EXPECT_EQ(dm->Name(), "second");
  }
  ReadFormResource(*dm, "testemptymodule");
  EXPECT_EQ(dm->Name(), "first");
}

TEST(ClassRegistry, ARegistrationHidesAnEarlierOneOfTheSameNameUntilItEnds) {
  const ComponentClass* original = FindComponentClass("FormsConnection");
  ASSERT_NE(original, nullptr);
  EXPECT_NE(original->FindProperty("servername"), nullptr) << "names ignore letter case";
  EXPECT_NE(original->FindProperty("Tag"), nullptr) << "inherited from TComponent";
  {
    const RegisteredClass replacement = ClassBuilder<FormsConnection>("FormsConnection").Register();
    EXPECT_EQ(FindComponentClass("formsconnection"), &replacement.Class());
    EXPECT_EQ(replacement.Class().FindProperty("ServerName"), nullptr);
  }
  EXPECT_EQ(FindComponentClass("FormsConnection"), original);
  EXPECT_EQ(FindComponentClass("TNeverRegistered"), nullptr);
}

TEST(ClassRegistry, OnlyConstructibleClassesCanBeCreated) {
  EXPECT_TRUE(FindComponentClass("TestField")->CanCreate());
  EXPECT_FALSE(FindComponentClass("TestAbstractField")->CanCreate());
  EXPECT_TRUE(FindComponentClass("TestAbstractField")->CanNest()) << "nests like its ancestor";
}

}  // namespace
