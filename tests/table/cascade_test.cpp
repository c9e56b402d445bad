// Detail tables that open and close with their master: the order of the
// cascade, the failing detail's message built once, and cycles refused.
#include "writethrough_fixture.h"

using namespace writethrough_test;

namespace {

// A tree of tables over one provider of goods; each open and close is
// recorded as "+name" and "-name".
struct Tree {
  Goods goods{2};
  Strings events;
  std::vector<ObjectPtr<TcdsTable>> tables;

  TcdsTable* Make(const String& name) {
    ObjectPtr<TcdsTable>& table = tables.emplace_back(goods.Table());
    table->SetName(name);
    table->SetTableName("t_" + name);
    table->SetFullname("Таблица " + name);
    table->BeforeOpen = [this, name](TDataSet*) { events.push_back("+" + name); };
    table->AfterClose = [this, name](TDataSet*) { events.push_back("-" + name); };
    return table.get();
  }
  static void Details(TcdsTable* master, std::vector<TcdsTable*> details) { master->SetTableList(&details); }
};

}  // namespace

TEST(DetailCascade, TheTreeOpensDepthFirstAndClosesDetailsFirst) {
  Tree t;
  TcdsTable* root = t.Make("root");
  TcdsTable* a = t.Make("a");
  TcdsTable* b = t.Make("b");
  Tree::Details(root, {a, b});
  Tree::Details(a, {t.Make("a1"), t.Make("a2")});
  EXPECT_EQ(root->getTableCount(), 4);
  EXPECT_EQ(a->getTableCount(), 2);
  EXPECT_EQ(b->getTableCount(), 0);

  root->Open();
  EXPECT_EQ(t.events, (Strings{"+root", "+a", "+a1", "+a2", "+b"}));
  t.events.clear();
  root->Close();
  EXPECT_EQ(t.events, (Strings{"-a1", "-a2", "-a", "-b", "-root"}));

  t.events.clear();
  root->SetisOpenDetailTables(false);
  root->Open();
  EXPECT_EQ(t.events, Strings{"+root"});
  a->Open();
  t.events.clear();
  root->Close();
  EXPECT_EQ(t.events, (Strings{"-a1", "-a2", "-a", "-root"}));
  // The list outlives its tables' states.
  EXPECT_EQ(root->TableList().size(), 2u);
}

TEST(DetailCascade, AFailingDetailEndsTheOpenWithOneMessageBuiltAtItsMastersLevel) {
  Tree t;
  TcdsTable* root = t.Make("root");
  TcdsTable* first = t.Make("first");
  TcdsTable* second = t.Make("second");
  TcdsTable* third = t.Make("third");
  Tree::Details(root, {first, second, third});
  second->BeforeOpen = [](TDataSet*) { throw Exception("диск недоступен"); };
  try {
    root->Open();
    ADD_FAILURE() << "the open went through";
  } catch (const EOpenError& e) {
    EXPECT_EQ(e.Message(),
              "Внимание! Таблица \"Таблица second\" (t_second). \r\nПроизошла ошибка при открытии \"диск недоступен\".");
  }
  EXPECT_TRUE(first->Active());
  EXPECT_FALSE(second->Active());
  EXPECT_FALSE(third->Active());

  // Two levels down: the message names the failing table once.
  second->BeforeOpen = nullptr;
  root->Close();
  TcdsTable* deep = t.Make("deep");
  Tree::Details(third, {deep});
  deep->BeforeOpen = [](TDataSet*) { throw Exception("нет доступа"); };
  try {
    root->Open();
    ADD_FAILURE() << "the open went through";
  } catch (const EOpenError& e) {
    EXPECT_EQ(e.Message(), "Внимание! Таблица \"Таблица deep\" (t_deep). \r\nПроизошла ошибка при открытии \"нет доступа\".");
  }
}

TEST(DetailCascade, ACycleInTheDetailListsIsRefusedByTheCountTheOpenAndTheClose) {
  Tree t;
  TcdsTable* root = t.Make("root");
  TcdsTable* a = t.Make("a");
  TcdsTable* b = t.Make("b");
  Tree::Details(root, {a});
  Tree::Details(a, {b});
  // The list is live: the cycle is made after the tables went in.
  Tree::Details(b, {root});
  const String cycle = "Подчинённые таблицы образуют кольцо: таблица \"Таблица root\" (t_root) входит в своё же "
                       "дерево подчинённых";
  try {
    root->getTableCount();
    ADD_FAILURE() << "a cycle was counted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), cycle);
  }
  try {
    root->Open();
    ADD_FAILURE() << "a cycle was opened";
  } catch (const EOpenError& e) {
    EXPECT_EQ(e.Message(), cycle);
  }
  EXPECT_THROW(root->Close(), Exception);

  // A table in its own list.
  Tree::Details(b, {b});
  EXPECT_THROW(b->getTableCount(), Exception);
  Tree::Details(b, {});
  root->Close();
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(root->getTableCount(), 2);
}
