#include "data/qav_datamodule.h"

#include "data/QAVAlias.h"
#include "framework/qavcom.h"
#include "interfaces/qav_dbmanager.h"
#include "platform/forms/class_registry.h"
#include "platform/forms/form_reader.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"
#include "table/cdsTable.h"

namespace {

const FormResource qavdmForm("Tqavdm", R"(
object qavdm: Tqavdm
  OldCreateOrder = False
end
)");

template <class T>
std::vector<T*> RegisteredComponents(const TComponent& module) {
  std::vector<T*> found;
  for (int i = 0; i < module.ComponentCount(); ++i)
    if (auto* component = dynamic_cast<T*>(module.Components(i)); component && component->Tag() != kNotRegisteredTag)
      found.push_back(component);
  return found;
}

}  // namespace

Tqavdm::Tqavdm(TComponent* AOwner) : TDataModule(AOwner), FProblemTables(std::make_unique<std::vector<TcdsTable*>>()) {
  InitForm("Tqavdm");
}

void Tqavdm::BeforeDestruction() {
  FProblemTables.reset();
  TDataModule::BeforeDestruction();
}

// The list holds plain pointers: a table that goes must not stay behind in it.
void Tqavdm::Notification(TComponent* AComponent, TOperation Operation) {
  TDataModule::Notification(AComponent, Operation);
  if (Operation != opRemove || !FProblemTables) return;
  std::erase_if(*FProblemTables, [AComponent](TcdsTable* table) { return table == AComponent; });
}

std::vector<TcdsTable*> Tqavdm::Tables() const { return RegisteredComponents<TcdsTable>(*this); }

std::vector<TQAVAlias*> Tqavdm::Aliases() const { return RegisteredComponents<TQAVAlias>(*this); }

void Tqavdm::set_default_dbconfig(IQAVServer*) {}

TDataSet* Tqavdm::getDataset(const String& tblname) { return dynamic_cast<TDataSet*>(FindComponent(tblname)); }

void Tqavdm::getTableList(TStrings& List) {
  List.Clear();
  for (TcdsTable* table : Tables()) List.AddObject(table->Fullname(), table);
}

void Tqavdm::getAliasList(TStrings& List) {
  List.Clear();
  for (TQAVAlias* alias : Aliases()) List.AddObject(alias->Databasename(), alias);
}

void Tqavdm::RegisterTables(IQAVServer* IServer) {
  set_default_dbconfig(IServer);
  ComPtr<IQAVTableList> tableList;
  if (Supports(IServer, tableList)) {
    ObjectPtr<TStringList> list = MakeObject<TStringList>();
    getAliasList(*list);
    ComPtr<IQAVAliasList> aliasList;
    if (Supports(IServer, aliasList)) {
      for (int i = 0; i < list->Count(); ++i) {
        auto* alias = static_cast<TQAVAlias*>(list->Objects(i));
        aliasList->RegisterAlias(alias);
        ComPtr<IQAVServer2> server2;
        Supports(IServer, server2);
        alias->SetServer(server2.get());
        alias->SetLoadFromFile(true);
      }
    }
    getTableList(*list);
    for (int i = 0; i < list->Count(); ++i) {
      auto* table = static_cast<TcdsTable*>(list->Objects(i));
      if (tableList->RegisterTable(BStr(Utf8ToWide(table->Databasename())).get(), table) != 0)
        FProblemTables->push_back(table);
      // A detail table fetches its rows with its master's records.
      if (table->PacketRecords() == -1 && table->MasterSource()) table->SetPacketRecords(0);
    }
  }
  CreateEvents();
}

void Tqavdm::CreateEvents() {
  actions_.Add(TQAVEvent::CreateEvent("CLOSETABLES", [this](TObject* Sender) { CloseTables(Sender); }));
  actions_.Add(TQAVEvent::CreateEvent("STOPSERVER", [this](TObject* Sender) { StopServer(Sender); }));
  actions_.Add(TQAVEvent::CreateEvent("CREATETABLES", [this](TObject* Sender) { CreateTables(Sender); }));
}

void Tqavdm::CloseTables(TObject*) {
  for (TcdsTable* table : Tables())
    if (table->Active()) table->Close();
  for (TQAVAlias* alias : Aliases()) alias->SetConnected(false);
}

void Tqavdm::StopServer(TObject*) {}

void Tqavdm::CreateTables(TObject*) {
  ComPtr<IDBManager2> found;
  if (!Supports(GlobalServer(), found)) return;
  const DBManagerRef manager = found;
  for (TcdsTable* table : *FProblemTables) {
    if (ComPtr<IQAVTableinfo> info = manager.GetTableInfo(Utf8ToWide(table->TableName())))
      table->SetProviderName(WideToUtf8(BStr::Take(info->Get_ProviderName())));
    else
      HostMessage(Format("Не могу зарегистрировать таблицу %s в списке таблиц!", table->TableName()), 0);
  }
}

// ---- host dialogs ----

void RestoreFocus(TComponent*) {}

std::int32_t HostDialog(const String& Text, IUnknown* Extra, std::int32_t Kind, std::int32_t Param4,
                        std::int32_t Param5) {
  ComPtr<IQAVDialogs> dialogs;
  if (!Supports(GlobalServer(), dialogs)) return 0;
  ComPtr<IQAVDialog> dialog;
  if (dialogs->CreateDialog(dialog.put()) != 0 || !dialog) return 0;
  // The focus goes back to the screen's active control however the dialog
  // ends; on this platform there is no such control.
  const ScopeGuard focusBack([] { RestoreFocus(nullptr); });
  dialog->Set_HelpContext(Param5);
  if (dialog->ShowMessage(Extra, BStr(Utf8ToWide(Text)).get(), Kind, Param4) != 0) return 0;
  return dialog->Get_Answer();
}

std::int32_t HostMessage(const String& Text, std::int32_t Param4) { return HostDialog(Text, nullptr, 1, Param4, 0); }

namespace {

const RegisteredClass qavdmClass = ClassBuilder<Tqavdm>("Tqavdm", "TDataModule").Register();

}  // namespace
