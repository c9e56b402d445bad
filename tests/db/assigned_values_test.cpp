// The values a server gives the rows it inserts, sent back with the apply
// reply and taken into the client's records.
#include <gtest/gtest.h>

#include "provider_fixture.h"

namespace {

// Rows in memory whose inserts the "database" numbers 100, 101, ... in the
// field `field` (a name the client may lack, to try a malformed reply).
class NumberingSource : public MemoryRowSource {
 public:
  explicit NumberingSource(String field)
      : MemoryRowSource({TFieldDef("ID", ftInteger, 0, true), TFieldDef("NAME", ftString, 20, false)}, "ID"),
        field_(std::move(field)) {}
  void ApplyChange(const ChangeRecord& change) override {
    if (change.Kind() == ukInsert && VarToStr(change.NewValue(1)) == "refused") throw EUpdateError("refused", 1);
    MemoryRowSource::ApplyChange(change);
    inserted_ = change.Kind() == ukInsert;
  }
  std::vector<std::pair<String, OleVariant>> AssignedValues() override {
    if (!inserted_) return {};
    return {{field_, OleVariant(std::int32_t(next_++))}};
  }

 private:
  String field_;
  bool inserted_ = false;
  int next_ = 100;
};

struct Numbered {
  ComPtr<IAppServer> appServer;
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);

  explicit Numbered(const String& field) {
    AppServerObject* server = NewObject<AppServerObject>();
    appServer = ComPtr<IAppServer>(server);
    server->AddProvider("rows", std::make_shared<NumberingSource>(field));
    ds->SetAppServer(appServer);
    ds->SetProviderName("rows");
    ds->SetIndexFieldNames("ID");
    ds->Open();
  }
  void Add(int id, const String& name) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(id);
    ds->FieldByName("NAME")->SetAsString(name);
    ds->Post();
  }
};

}  // namespace

TEST(AssignedValues, TheNumbersOfAcceptedInsertsReachTheirRecordsAndTheirOrder) {
  Numbered n("ID");
  n.Add(-1, "первая");
  n.Add(-2, "refused");
  n.Add(-3, "третья");
  EXPECT_EQ(n.ds->ApplyUpdates(-1), 1);
  EXPECT_EQ(n.ds->ChangeCount(), 1);
  // -2 stays as the client numbered it, the others take the server's numbers in key order.
  EXPECT_EQ(Column(*n.ds, "ID"), (Strings{"-2", "100", "101"}));
  EXPECT_EQ(Column(*n.ds, "NAME"), (Strings{"refused", "первая", "третья"}));
  ASSERT_TRUE(n.ds->Locate("ID", OleVariant(std::int32_t(101)), {}));
  EXPECT_EQ(n.ds->FieldByName("NAME")->AsString(), "третья");
}

TEST(AssignedValues, AReplyNamingAFieldTheClientLacksIsRefused) {
  Numbered n("NUMBER");
  n.Add(-1, "первая");
  try {
    n.ds->ApplyUpdates(-1);
    ADD_FAILURE() << "a malformed reply was taken";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Invalid values assigned by the server: a field the data set lacks");
  }
}
