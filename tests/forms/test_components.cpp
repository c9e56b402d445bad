#include "tests/forms/test_components.h"

#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

void TTestConnection::Loaded() {
  TComponent::Loaded();
  Log().push_back("Loaded " + Name());
  if (streamedConnected_) SetConnected(true);
}

void TTestConnection::SetServerName(const String& value) {
  serverName = value;
  stateAtSet = ComponentState();
}

void TTestConnection::SetConnected(bool value) {
  if (ComponentState().Contains(csReading)) {
    streamedConnected_ = value;
    return;
  }
  if (value && !connected_) Log().push_back("Connect " + Name());
  connected_ = value;
}

void TTestTable::Loaded() {
  TComponent::Loaded();
  Log().push_back("Loaded " + Name());
}

void TTestField::Loaded() {
  TComponent::Loaded();
  Log().push_back("Loaded " + Name());
}

void TTestField::SetSize(std::int32_t value) {
  if (value <= 0) throw EDatabaseError("Invalid field size");
  size = value;
}

TTestModule::TTestModule(TComponent* AOwner, std::string_view form) : TDataModule(AOwner) {
  InitForm(form);
  constructed = true;
}

void TTestModule::Loaded() {
  TDataModule::Loaded();
  Log().push_back("Loaded " + Name());
}

void TTestModule::ModuleCreate(TObject*) {
  Log().push_back(constructed ? "Create after construction" : "Create during construction");
}

void TTestModule::ModuleDestroy(TObject*) {
  Log().push_back("Destroy with " + std::to_string(ComponentCount()) + " components");
}

void TTestModule::OrdersAfterOpen(TObject* Sender) {
  Log().push_back("AfterOpen " + static_cast<TComponent*>(Sender)->Name());
}

namespace {

const EnumNames<TTestMode> modeNames = {"tmRead", "tmWrite", "tmReadWrite"};
const EnumNames<TTestOption> optionNames = {"toFast", "toSafe", "toQuiet"};

const RegisteredClass connectionClass =
    ClassBuilder<TTestConnection>("TTestConnection", "TComponent")
        .Property("ServerName", &TTestConnection::SetServerName)
        .Property("Connected", &TTestConnection::SetConnected)
        .Property("Port", &TTestConnection::port)
        .Property("Timeout", [](TTestConnection& c, double v) { c.timeout = v; })
        .Property("Mode", &TTestConnection::mode, modeNames)
        .Property("Options", &TTestConnection::options, optionNames)
        .Register();

const RegisteredClass tableClass = ClassBuilder<TTestTable>("TTestTable", "TComponent")
                                       .Property("TableName", &TTestTable::tableName)
                                       .Property("Indexes", &TTestTable::SetIndexes)
                                       .Property("Connection", &TTestTable::SetConnection)
                                       .Property("Master", &TTestTable::SetMaster)
                                       .Property("Partner", [](TTestTable& t, TComponent* c) { t.partner = c; })
                                       .Property("AfterOpen", &TTestTable::AfterOpen)
                                       .Register();

const RegisteredClass fieldClass = ClassBuilder<TTestField>("TTestField", "TComponent")
                                       .Property("FieldName", &TTestField::fieldName)
                                       .Property("Size", &TTestField::SetSize)
                                       .NestsIn(&TTestField::SetTable)
                                       .Register();

const RegisteredClass abstractFieldClass =
    ClassBuilder<TTestAbstractField>("TTestAbstractField", "TTestField").Register();

const RegisteredClass moduleClass = ClassBuilder<TTestModule>("TTestModule", "TDataModule")
                                        .Component("conn", &TTestModule::conn)
                                        .Component("orders", &TTestModule::orders)
                                        .Component("lines", &TTestModule::lines)
                                        .Method("ModuleCreate", &TTestModule::ModuleCreate)
                                        .Method("ModuleDestroy", &TTestModule::ModuleDestroy)
                                        .Method("OrdersAfterOpen", &TTestModule::OrdersAfterOpen)
                                        .Register();

const RegisteredClass emptyModuleClass =
    ClassBuilder<TTestEmptyModule>("TTestEmptyModule", "TDataModule")
        .Component("orders", &TTestEmptyModule::orders)
        .Register();

const FormResource moduleForm("TTestModule", R"(
object dm_test: TTestModule
  OnCreate = ModuleCreate
  OnDestroy = ModuleDestroy
  Tag = 7
  object conn: TTestConnection
    ServerName = 'Пояснения'
    Connected = True
    Port = 5432
    Timeout = 2.5
    Mode = tmReadWrite
    Options = [toFast, toQuiet]
  end
  object orders: TTestTable
    TableName = 'orders'
    Indexes = ('ID' 'CODE;NAME')
    Connection = conn
    AfterOpen = OrdersAfterOpen
    object ordersID: TTestField
      FieldName = 'ID'
      Size = 4
    end
    object ordersNAME: TTestField
      FieldName = 'NAME'
      Size = 255
    end
  end
  object lines: TTestTable
    TableName = 'lines'
    Connection = conn
    Master = orders
  end
end
)");

}  // namespace
