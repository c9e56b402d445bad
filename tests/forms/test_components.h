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

enum TTestMode { tmRead, tmWrite, tmReadWrite };
enum TTestOption { toFast, toSafe, toQuiet };

class TTestConnection : public TComponent {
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
  TTestMode mode = tmRead;
  Set<TTestOption> options;
  // The component states seen when ServerName was set.
  TComponentState stateAtSet;

 private:
  bool connected_ = false;
  bool streamedConnected_ = false;
};

class TTestField;

class TTestTable : public TComponent {
 public:
  using TComponent::TComponent;
  void Loaded() override;

  void SetIndexes(TStrings* value) { indexes.Assign(value); }
  void SetConnection(TTestConnection* value) { connection = value; }
  void SetMaster(TTestTable* value) { master = value; }

  String tableName;
  TStringList indexes;
  TTestConnection* connection = nullptr;
  TTestTable* master = nullptr;
  TComponent* partner = nullptr;
  std::vector<TTestField*> fields;
  TNotifyEvent AfterOpen;
};

class TTestField : public TComponent {
 public:
  using TComponent::TComponent;
  void Loaded() override;

  void SetTable(TTestTable* value) {
    table = value;
    value->fields.push_back(this);
  }
  // Refuses sizes that are not positive.
  void SetSize(std::int32_t value);

  TTestTable* table = nullptr;
  String fieldName;
  std::int32_t size = 0;
};

// A field class that may not be created by forms.
class TTestAbstractField : public TTestField {
 public:
  virtual void Validate() = 0;

 protected:
  using TTestField::TTestField;
};

// Reads its form (by default the one registered as "TTestModule") in its
// constructor.
class TTestModule : public TDataModule {
 public:
  explicit TTestModule(TComponent* AOwner = nullptr, std::string_view form = "TTestModule");
  void Loaded() override;

  void ModuleCreate(TObject* Sender);
  void ModuleDestroy(TObject* Sender);
  void OrdersAfterOpen(TObject* Sender);

  TTestConnection* conn = nullptr;
  TTestTable* orders = nullptr;
  TTestTable* lines = nullptr;
  bool constructed = false;
};

// A module that reads nothing itself: tests read forms into it.
class TTestEmptyModule : public TDataModule {
 public:
  using TDataModule::TDataModule;
  TTestTable* orders = nullptr;
};
