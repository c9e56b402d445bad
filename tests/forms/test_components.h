// Small component classes registered for the form reader's tests: a
// connection, a table with nested fields, and a data module with published
// fields and methods. Each records what the reader does to it in a shared log.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/data_module.h"
#include "platform/rtl/string_list.h"

// What happened, in order: "Loaded conn", "Connect conn", "Create", ...
std::vector<std::string>& Log();

enum TestMode { tmRead, tmWrite, tmReadWrite };
enum TestOption { toFast, toSafe, toQuiet };

class FormsConnection : public TComponent {
 public:
  using TComponent::TComponent;
  void Loaded() override;

  void SetServerName(const String& value);
  // A True read from a form connects once loading ends.
  void SetConnected(bool value);
  bool Connected() const { return connected_; }

  String serverName;
  std::int16_t port = 0;
  double timeout = 0;
  TestMode mode = tmRead;
  Set<TestOption> options;
  // The component states seen when ServerName was set.
  TComponentState stateAtSet;

 private:
  bool connected_ = false;
  bool streamedConnected_ = false;
};

class TestField;

class TestTable : public TComponent {
 public:
  using TComponent::TComponent;
  void Loaded() override;

  void SetIndexes(TStrings* value) { indexes.Assign(value); }
  void SetConnection(FormsConnection* value) { connection = value; }
  void SetMaster(TestTable* value) { master = value; }

  String tableName;
  TStringList indexes;
  FormsConnection* connection = nullptr;
  TestTable* master = nullptr;
  TComponent* partner = nullptr;
  std::vector<TestField*> fields;
  TNotifyEvent AfterOpen;
};

class TestField : public TComponent {
 public:
  using TComponent::TComponent;
  void Loaded() override;

  void SetTable(TestTable* value) {
    table = value;
    value->fields.push_back(this);
  }
  // Refuses sizes that are not positive.
  void SetSize(std::int32_t value);

  TestTable* table = nullptr;
  String fieldName;
  std::int32_t size = 0;
};

// A field class that may not be created by forms.
class TestAbstractField : public TestField {
 public:
  virtual void Validate() = 0;

 protected:
  using TestField::TestField;
};

// Reads its form (by default the one registered as "TestModule") in its
// constructor.
class TestModule : public TDataModule {
 public:
  explicit TestModule(TComponent* AOwner = nullptr, std::string_view form = "TestModule");
  void Loaded() override;

  void ModuleCreate(TObject* Sender);
  void ModuleDestroy(TObject* Sender);
  void OrdersAfterOpen(TObject* Sender);

  FormsConnection* conn = nullptr;
  TestTable* orders = nullptr;
  TestTable* lines = nullptr;
  bool constructed = false;
};

// A module that reads nothing itself: tests read forms into it.
class TestEmptyModule : public TDataModule {
 public:
  using TDataModule::TDataModule;
  TestTable* orders = nullptr;
};
