// TCustomRemoteServer: the connection to an application server that client
// data sets name as their RemoteServer.
//
// A connection holds the application server as a variant (AppServer, an
// IDispatch or IUnknown reference while connected) and hands data sets its
// IAppServer through GetServer. How it finds the server is its descendants'
// business: they provide the connect and disconnect steps (DoConnect,
// DoDisconnect) and may refine the connected test and the connected write.
//
// The connected write is a small state machine. While the component is read
// from a form, writing True only marks it to connect once loading is done
// (Loaded connects it then). Otherwise, writing the current state does
// nothing; True runs BeforeConnect, DoConnect, tells the attached data sets
// and runs AfterConnect; False runs BeforeDisconnect, tells the attached data
// sets, runs DoDisconnect and AfterDisconnect. A data set attaches itself
// when it names the connection as its RemoteServer; told of a disconnect, it
// forgets the server it had (its records stay).
//
// A connection that wants a user name and password asks the remote login
// dialog, a process-wide hook that applications may install; nothing
// installs one by default.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/appserver_intf.h"
#include "platform/rtl/component.h"

class TClientDataSet;

using TLoginEvent = std::function<void(TObject* Sender, const String& Username, const String& Password)>;

// The remote login dialog: asks for a user name and a password (both in-out)
// and answers whether the user went on.
using TRemoteLoginDialogProc = std::function<bool(String& UserName, String& Password)>;
// Installs the dialog (an empty function removes it).
void SetRemoteLoginDialog(TRemoteLoginDialogProc dialog);
bool RemoteLoginDialogInstalled();
// Shows the installed dialog, if any; raises the silent abort (EAbort) when
// the user refuses it.
void ShowRemoteLoginDialog(String& UserName, String& Password);

class TCustomRemoteServer : public TComponent {
 public:
  explicit TCustomRemoteServer(TComponent* AOwner);
  // Disconnects (with its events) while the whole object still stands.
  void BeforeDestruction() override;
  void Loaded() override;

  bool Connected() const { return GetConnected(); }
  // The connected write described above.
  virtual void SetConnected(bool Value);
  // The connected test: whether AppServer holds a reference to an object.
  virtual bool GetConnected() const;
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Whether descendants that log in ask for a user name and password first.
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }

  // The application server while connected; Null otherwise.
  const OleVariant& AppServer() const { return appServer_; }
  // Connects when not connected, then answers the server's IAppServer.
  // Raises EDatabaseError when connecting left no server, EIntfCastError
  // when the server does not offer IAppServer.
  virtual ComPtr<IAppServer> GetServer();
  // The names of the application servers this connection could reach, as a
  // variant array of strings; Null when it knows of none.
  virtual OleVariant GetServerList();

  // The data sets that name this connection as their RemoteServer.
  int DataSetCount() const { return int(clients_.size()); }
  TClientDataSet* DataSets(int index) const;
  void RegisterClient(TClientDataSet* client);
  void UnRegisterClient(TClientDataSet* client);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TLoginEvent OnLogin;

 protected:
  // The connect step: makes AppServer hold the server.
  virtual void DoConnect() {}
  // The disconnect step: releases the server (AppServer becomes Null).
  virtual void DoDisconnect();
  void SetAppServer(const OleVariant& server) { appServer_ = server; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void SendConnectEvent(bool connecting);

  OleVariant appServer_ = OleVariant::Null();
  bool loginPrompt_ = false;
  bool streamedConnected_ = false;
  std::vector<TClientDataSet*> clients_;
};
