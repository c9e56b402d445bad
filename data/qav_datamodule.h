// Tqavdm: the base of the module's data modules, and the host dialogs of the
// data-module layer.
//
// A data module is read from its form: the tables (TcdsTable) and the alias
// connections (TQAVAlias) through which they reach the host's databases.
// RegisterTables makes them known to the host: the derived module's default
// database configuration first, then each alias (handed to the host's alias
// list and bound to its server), then each table (handed to its table list),
// then the actions CLOSETABLES, STOPSERVER and CREATETABLES. A table the
// host refuses is kept as a problem table, which every CREATETABLES tries to
// bind again, for as long as it stays in the data module. A component whose
// Tag is 1001 takes part in none of this.
//
// The host holds the actions once they are registered and may fire them
// after the data module is gone: the data module disarms them when it is
// destroyed, so that they then reach nothing.
//
// The derived data module runs RegisterTables from its constructor; the base
// never starts it by itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/qav_event.h"
#include "interfaces/qav_serverintf.h"
#include "platform/forms/data_module.h"
#include "platform/rtl/string_list.h"

class TDataSet;
class TcdsTable;
class TQAVAlias;

// The Tag that keeps a component out of the data module's tables and aliases.
inline constexpr std::intptr_t kNotRegisteredTag = 1001;

class Tqavdm : public TDataModule {
 public:
  explicit Tqavdm(TComponent* AOwner);
  // Frees the problem-table list.
  void BeforeDestruction() override;

  // Writes the data module's default database configuration into the host;
  // nothing here.
  virtual void set_default_dbconfig(IQAVServer* IServer);
  // The owned component of that name (ignoring letter case) when it is a
  // data set; nil otherwise.
  virtual TDataSet* getDataset(const String& tblname);
  // Declares the aliases and tables to the host and registers the actions.
  // Exceptions of the host pass on.
  virtual void RegisterTables(IQAVServer* IServer);
  // The tables, one line each: Fullname with the table as its object.
  virtual void getTableList(TStrings& List);
  // The aliases, one line each: Databasename with the alias as its object.
  virtual void getAliasList(TStrings& List);
  // CLOSETABLES: closes the open tables, then disconnects every alias.
  virtual void CloseTables(TObject* Sender);
  // STOPSERVER: nothing.
  virtual void StopServer(TObject* Sender);
  // CREATETABLES: gives each problem table the provider under which the
  // host's database manager now knows it; tells the user of each one it
  // still does not know.
  virtual void CreateTables(TObject* Sender);
  // Registers CLOSETABLES, STOPSERVER and CREATETABLES, bound to the
  // operations above.
  virtual void CreateEvents();

  // The tables the host's table list refused, in the order of refusal; a
  // table that leaves the data module (freed, or moved to another owner)
  // leaves this list too.
  const std::vector<TcdsTable*>& ProblemTables() const { return *FProblemTables; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::vector<TcdsTable*> Tables() const;
  std::vector<TQAVAlias*> Aliases() const;

  std::unique_ptr<std::vector<TcdsTable*>> FProblemTables;
  EventLinks actions_;
};

// Shows `Text` in a dialog of the host (IQAVDialogs) and answers the
// dialog's answer; 0 when the host has no dialogs or the dialog was not shown.
std::int32_t HostDialog(const String& Text, IUnknown* Extra, std::int32_t Kind, std::int32_t Param4,
                        std::int32_t Param5);
// A message dialog (kind 1, no extra object, help context 0).
std::int32_t HostMessage(const String& Text, std::int32_t Param4);
// Gives the input focus back to a control after a host dialog. This platform
// has no windows and no controls: no component can hold the input focus, so
// there is nothing to give back and the function does nothing.
void RestoreFocus(TComponent* Control);
