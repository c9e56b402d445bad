// A data module read from a form: a connection, a master table and a detail
// table with their fields, linked through a data source, opening once the
// whole form is read.
#include <gtest/gtest.h>

#include "platform/forms/class_registry.h"
#include "platform/forms/data_module.h"
#include "platform/forms/form_reader.h"
#include "provider_fixture.h"

namespace {

const char* const kForm = R"(
object dm_goods: TDataModule
  object goods_conn: FormTestConnection
  end
  object titems: TClientDataSet
    RemoteServer = goods_conn
    ProviderName = 'items'
    IndexFieldNames = 'ID'
    Active = True
    object titemsID: TIntegerField
      FieldName = 'ID'
      Required = True
      ProviderFlags = [pfInUpdate, pfInWhere, pfInKey]
    end
    object titemsNAME: TWideStringField
      FieldName = 'NAME'
      Size = 20
      DisplayLabel = 'Наименование'
    end
    object titemsQTY: TIntegerField
      FieldName = 'QTY'
    end
  end
  object ds_items: TDataSource
    DataSet = titems
  end
  object tparts: TClientDataSet
    RemoteServer = goods_conn
    ProviderName = 'parts'
    MasterSource = ds_items
    MasterFields = 'ID'
    IndexFieldNames = 'ITEM;PART'
    PacketRecords = 0
    FetchOnDemand = True
    Active = True
    object tpartsITEM: TIntegerField
      FieldName = 'ITEM'
    end
    object tpartsPART: TIntegerField
      FieldName = 'PART'
    end
    object tpartsNAME: TWideStringField
      FieldName = 'NAME'
      Size = 20
    end
  end
end
)";

// A connection the form can name; its connect step takes the test's server.
class FormTestConnection : public TestConnection {
 public:
  using TestConnection::TestConnection;
};

const RegisteredClass formTestConnectionClass =
    ClassBuilder<FormTestConnection>("FormTestConnection", "TCustomRemoteServer").Register();

std::shared_ptr<MemoryRowSource> MakeParts() {
  auto parts = std::make_shared<MemoryRowSource>(
      std::vector<TFieldDef>{TFieldDef("ITEM", ftInteger, 0, true), TFieldDef("PART", ftInteger, 0, true),
                             TFieldDef("NAME", ftWideString, 20, false)},
      "ITEM;PART");
  for (int item = 1; item <= 3; ++item)
    for (int part = 1; part <= item; ++part)
      parts->AddRow({OleVariant(std::int32_t(item)), OleVariant(std::int32_t(part)),
                     OleVariant(String("part" + std::to_string(item) + "." + std::to_string(part)))});
  return parts;
}

}  // namespace

TEST(FormDataModule, BuildsConnectionTablesAndFieldsAndOpensThemAfterReading) {
  ServedTable served(3);
  served.server->AddProvider("parts", MakeParts());
  TestConnection::formTarget = served.appServer;

  ObjectPtr<TDataModule> module = MakeObject<TDataModule>(nullptr);
  ReadForm(*module, kForm, "dm_goods");

  auto* conn = dynamic_cast<FormTestConnection*>(module->FindComponent("goods_conn"));
  auto* items = dynamic_cast<TClientDataSet*>(module->FindComponent("titems"));
  auto* parts = dynamic_cast<TClientDataSet*>(module->FindComponent("tparts"));
  ASSERT_TRUE(conn && items && parts);
  // Components in creation order, the fields owned by the module too.
  EXPECT_EQ(module->Components(0), conn);
  EXPECT_EQ(module->Components(1), items);
  EXPECT_EQ(module->ComponentCount(), 10);

  // References resolved; the stored Active opened both tables once loaded.
  EXPECT_EQ(items->RemoteServer(), conn);
  EXPECT_TRUE(conn->Connected());
  EXPECT_TRUE(items->Active());
  EXPECT_TRUE(parts->Active());
  EXPECT_EQ(conn->connects, 1);

  // The fields are the form's, with the form's properties.
  TField* id = items->FieldByName("ID");
  EXPECT_EQ(id, module->FindComponent("titemsID"));
  EXPECT_TRUE(id->ProviderFlags().Contains(pfInKey));
  EXPECT_TRUE(id->Required());
  EXPECT_EQ(items->FieldByName("NAME")->DisplayLabel(), "Наименование");
  EXPECT_EQ(items->FieldByName("NAME")->Size(), 20);
  EXPECT_EQ(Column(*items, "NAME"), (Strings{"item1", "item2", "item3"}));

  // The detail shows the current master record's parts, fetched on demand.
  items->First();
  items->Next();
  EXPECT_EQ(Column(*parts, "NAME"), (Strings{"part2.1", "part2.2"}));
  items->Last();
  EXPECT_EQ(Column(*parts, "NAME"), (Strings{"part3.1", "part3.2", "part3.3"}));
  TestConnection::formTarget = nullptr;
}

TEST(FormDataModule, FieldPropertiesAreCheckedWhereTheFormSetsThem) {
  ObjectPtr<TDataModule> module = MakeObject<TDataModule>(nullptr);
  try {
    ReadForm(*module, "object m: TDataModule\n  object t: TClientDataSet\n    object f: TIntegerField\n"
                      "      ProviderFlags = [pfInKey, pfSomewhere]\n    end\n  end\nend\n",
             "bad");
    ADD_FAILURE() << "an unknown provider flag was taken";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("bad:4:"), String::npos) << e.Message();
  }
}
