// The component classes the form tests read from resources, registered by name.
#include "tests/forms/test_components.h"

#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

void FormsConnection::Loaded() {
  TComponent::Loaded();
  Log().push_back("Loaded " + Name());
  if (streamedConnected_) SetConnected(true);
}

void FormsConnection::SetServerName(const String& value) {
  serverName = value;
  stateAtSet = ComponentState();
}

void FormsConnection::SetConnected(bool value) {
  if (ComponentState().Contains(csReading)) {
    streamedConnected_ = value;
    return;
  }
  if (value && !connected_) Log().push_back("Connect " + Name());
  connected_ = value;
}

void TestTable::Loaded() {
  TComponent::Loaded();
  Log().push_back("Loaded " + Name());
}

void TestField::Loaded() {
  TComponent::Loaded();
  Log().push_back("Loaded " + Name());
}

void TestField::SetSize(std::int32_t value) {
  if (value <= 0) throw EDatabaseError("Invalid field size");
  size = value;
}

TestModule::TestModule(TComponent* AOwner, std::string_view form) : TDataModule(AOwner) {
  InitForm(form);
  constructed = true;
}

void TestModule::Loaded() {
  TDataModule::Loaded();
  Log().push_back("Loaded " + Name());
}

void TestModule::ModuleCreate(TObject*) {
  Log().push_back(constructed ? "Create after construction" : "Create during construction");
}

void TestModule::ModuleDestroy(TObject*) {
  Log().push_back("Destroy with " + std::to_string(ComponentCount()) + " components");
}

void TestModule::OrdersAfterOpen(TObject* Sender) {
  Log().push_back("AfterOpen " + static_cast<TComponent*>(Sender)->Name());
}

namespace {

const EnumNames<TestMode> modeNames = {"tmRead", "tmWrite", "tmReadWrite"};
const EnumNames<TestOption> optionNames = {"toFast", "toSafe", "toQuiet"};

const RegisteredClass connectionClass =
    ClassBuilder<FormsConnection>("FormsConnection", "TComponent")
        .Property("ServerName", &FormsConnection::SetServerName)
        .Property("Connected", &FormsConnection::SetConnected)
        .Property("Port", &FormsConnection::port)
        .Property("Timeout", [](FormsConnection& c, double v) { c.timeout = v; })
        .Property("Mode", &FormsConnection::mode, modeNames)
        .Property("Options", &FormsConnection::options, optionNames)
        .Register();

const RegisteredClass tableClass = ClassBuilder<TestTable>("TestTable", "TComponent")
                                       .Property("TableName", &TestTable::tableName)
                                       .Property("Indexes", &TestTable::SetIndexes)
                                       .Property("Connection", &TestTable::SetConnection)
                                       .Property("Master", &TestTable::SetMaster)
                                       .Property("Partner", [](TestTable& t, TComponent* c) { t.partner = c; })
                                       .Property("AfterOpen", &TestTable::AfterOpen)
                                       .Register();

const RegisteredClass fieldClass = ClassBuilder<TestField>("TestField", "TComponent")
                                       .Property("FieldName", &TestField::fieldName)
                                       .Property("Size", &TestField::SetSize)
                                       .NestsIn(&TestField::SetTable)
                                       .Register();

const RegisteredClass abstractFieldClass =
    ClassBuilder<TestAbstractField>("TestAbstractField", "TestField").Register();

const RegisteredClass moduleClass = ClassBuilder<TestModule>("TestModule", "TDataModule")
                                        .Component("conn", &TestModule::conn)
                                        .Component("orders", &TestModule::orders)
                                        .Component("lines", &TestModule::lines)
                                        .Method("ModuleCreate", &TestModule::ModuleCreate)
                                        .Method("ModuleDestroy", &TestModule::ModuleDestroy)
                                        .Method("OrdersAfterOpen", &TestModule::OrdersAfterOpen)
                                        .Register();

const RegisteredClass emptyModuleClass =
    ClassBuilder<TestEmptyModule>("TestEmptyModule", "TDataModule")
        .Component("orders", &TestEmptyModule::orders)
        .Register();

const FormResource moduleForm("TestModule", R"(
object dm_test: TestModule
  OnCreate = ModuleCreate
  OnDestroy = ModuleDestroy
  Tag = 7
  object conn: FormsConnection
    ServerName = 'Пояснения'
    Connected = True
    Port = 5432
    Timeout = 2.5
    Mode = tmReadWrite
    Options = [toFast, toQuiet]
  end
  object orders: TestTable
    TableName = 'orders'
    Indexes = ('ID' 'CODE;NAME')
    Connection = conn
    AfterOpen = OrdersAfterOpen
    object ordersID: TestField
      FieldName = 'ID'
      Size = 4
    end
    object ordersNAME: TestField
      FieldName = 'NAME'
      Size = 255
    end
  end
  object lines: TestTable
    TableName = 'lines'
    Connection = conn
    Master = orders
  end
end
)");

}  // namespace
