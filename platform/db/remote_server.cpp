#include "platform/db/remote_server.h"

#include <algorithm>

#include "platform/db/client_dataset.h"
#include "platform/db/db_text.h"
#include "platform/forms/class_registry.h"
#include "platform/rtl/exceptions.h"

namespace {

// What forms may set of a connection; descendants name this class as their ancestor.
const RegisteredClass remoteServerClass = ClassBuilder<TCustomRemoteServer>("TCustomRemoteServer", "TComponent")
                                              .Property("Connected", &TCustomRemoteServer::SetConnected)
                                              .Property("LoginPrompt", &TCustomRemoteServer::SetLoginPrompt)
                                              .Property("BeforeConnect", &TCustomRemoteServer::BeforeConnect)
                                              .Property("AfterConnect", &TCustomRemoteServer::AfterConnect)
                                              .Property("BeforeDisconnect", &TCustomRemoteServer::BeforeDisconnect)
                                              .Property("AfterDisconnect", &TCustomRemoteServer::AfterDisconnect)
                                              .Register();

TRemoteLoginDialogProc& LoginDialog() {
  static TRemoteLoginDialogProc dialog;
  return dialog;
}

}  // namespace

void SetRemoteLoginDialog(TRemoteLoginDialogProc dialog) { LoginDialog() = std::move(dialog); }

bool RemoteLoginDialogInstalled() { return static_cast<bool>(LoginDialog()); }

void ShowRemoteLoginDialog(String& UserName, String& Password) {
  if (LoginDialog() && !LoginDialog()(UserName, Password)) throw EAbort();
}

TCustomRemoteServer::TCustomRemoteServer(TComponent* AOwner) : TComponent(AOwner) {}

void TCustomRemoteServer::BeforeDestruction() {
  SetConnected(false);
  TComponent::BeforeDestruction();
}

void TCustomRemoteServer::Loaded() {
  TComponent::Loaded();
  if (!streamedConnected_) return;
  streamedConnected_ = false;
  SetConnected(true);
}

void TCustomRemoteServer::SetConnected(bool Value) {
  if (ComponentState().Contains(csReading) && Value) {
    streamedConnected_ = true;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

bool TCustomRemoteServer::GetConnected() const {
  switch (VarType(appServer_)) {
    case varDispatch:
    case varUnknown: return static_cast<bool>(appServer_.AsUnknown());
    default: return false;
  }
}

void TCustomRemoteServer::DoDisconnect() { appServer_ = OleVariant::Null(); }

ComPtr<IAppServer> TCustomRemoteServer::GetServer() {
  SetConnected(true);
  ComPtr<IUnknown> server = GetConnected() ? appServer_.AsUnknown() : nullptr;
  if (!server) DatabaseError("The connection holds no application server", this);
  ComPtr<IAppServer> appServer = server.Query<IAppServer>();
  if (!appServer) throw EIntfCastError("Interface not supported");
  return appServer;
}

OleVariant TCustomRemoteServer::GetServerList() { return OleVariant::Null(); }

TClientDataSet* TCustomRemoteServer::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount())
    throw EListError(dbtext::Fmt("List index out of bounds (%d)", index));
  return clients_[std::size_t(index)];
}

void TCustomRemoteServer::RegisterClient(TClientDataSet* client) {
  if (!client || std::find(clients_.begin(), clients_.end(), client) != clients_.end()) return;
  clients_.push_back(client);
  FreeNotification(client);
}

void TCustomRemoteServer::UnRegisterClient(TClientDataSet* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return;
  clients_.erase(it);
  RemoveFreeNotification(client);
}

void TCustomRemoteServer::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove)
    clients_.erase(std::remove(clients_.begin(), clients_.end(), AComponent), clients_.end());
}

void TCustomRemoteServer::SendConnectEvent(bool connecting) {
  for (TClientDataSet* c : std::vector<TClientDataSet*>(clients_)) c->RemoteServerConnected(this, connecting);
}
