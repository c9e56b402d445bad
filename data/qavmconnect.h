// Connections to application servers: the components through which tables
// find, create and hold the server that serves their providers.
//
// A connection names its server by class identifier (ServerGUID) or ProgID
// (ServerName), creates it when it connects, holds it as a dispatch object
// (AppServer) and hands tables its IAppServer (GetServer). A server that only
// answers late binding is wrapped in TQAVDispatchAppServer.
//
// - TQAVDispatchConnection: identity, login prompt, connected state;
// - TQAVCOMConnection: creates the server as a COM object on this computer;
// - TQAVDCOMConnection: creates it on a named computer, or on the computers
//   an object broker names, one after another until one succeeds.
//
// The alias (data/QAVAlias.h) builds on the DCOM connection and normally
// connects through the host instead.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com/error_info.h"
#include "platform/com/registry.h"
#include "platform/db/appserver_intf.h"
#include "platform/db/remote_server.h"
#include "platform/rtl/string_list.h"

// The component category under which application servers register.
constexpr CATID CATID_AppServers = GUID::Literal("{13E85B3C-9508-11D2-AB63-00C04FA35CFA}");

// Asks for the user name before the login dialog; the handler may change it.
using TGetUsernameEvent = std::function<void(TObject* Sender, String& Username)>;

// Chooses the computers a DCOM connection tries. Every operation is abstract
// here and raises EAbstractError; brokers derive and override them all.
class TQAVCustomObjectBroker : public TComponent {
 public:
  using TComponent::TComponent;

  // Told whether creating the server on `ComputerName` succeeded.
  virtual void SetConnectStatus(const String& ComputerName, bool Success);
  virtual String GetComputerForGUID(const GUID& Guid);
  virtual String GetComputerForProgID(const String& ProgID);
  virtual std::int32_t GetPortForComputer(const String& ComputerName);
};

// IAppServer for a server that answers only IDispatch: each operation is the
// late-bound call of the same dispatch identifier. A failing call answers
// the COM error convention's code (the code of a COM failure, 0xA0004004 for
// the silent abort, E_UNEXPECTED otherwise) with error information recorded
// for IAppServer.
class TQAVDispatchAppServer : public Implements<TInterfacedObject, ISupportErrorInfo, IAppServer> {
 public:
  explicit TQAVDispatchAppServer(IAppServerDisp AppServer);

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // The arguments cross to the wrapped object as they came, the caller's
  // storage by reference for the out and in-out ones; the result is the
  // wrapped object's, handed on.
  HRESULT AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, std::int32_t MaxErrors, std::int32_t* ErrorCount,
                          VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT AS_GetRecords(BSTR ProviderName, std::int32_t Count, std::int32_t* RecsOut, std::int32_t Options,
                        BSTR CommandText, VARIANT* Params, VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) override;
  HRESULT AS_GetProviderNames(VARIANT* Result) override;
  HRESULT AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT AS_RowRequest(BSTR ProviderName, VARIANT Row, std::int32_t RequestType, VARIANT* OwnerData,
                        VARIANT* Result) override;
  HRESULT AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params, VARIANT* OwnerData) override;

  // S_OK for IAppServer, S_FALSE for any other interface.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  IAppServerDisp FAppServer;
};

class TQAVDispatchConnection : public TCustomRemoteServer {
 public:
  explicit TQAVDispatchConnection(TComponent* AOwner);

  // The braced form with upper-case digits; empty when the first three groups
  // of the GUID are zero.
  String ServerGUID() const;
  // Disconnects (except while loading from a form). The empty text clears the
  // GUID; any other must be a braced GUID (else EConvertError "'%s' is not a
  // valid GUID value"), and a ProgID the registry knows for it becomes the
  // server name.
  void SetServerGUID(const String& Value);
  const String& ServerName() const { return FServerName; }
  // A new name disconnects and takes the registry's class for it as the GUID
  // (zero when unknown); while loading from a form only the name is stored.
  void SetServerName(const String& Value);
  // The class to create: the GUID when any of its bytes is set, otherwise
  // the class of the server name (the registry's COM error for an unknown one).
  CLSID ResolveServerCLSID() const;

  // The connected write with the login prompt around it: OnGetUsername and
  // the remote login dialog before connecting (a refused dialog is the
  // silent abort), OnLogin once connected.
  void SetConnected(bool Value) override;
  // IAppServer of the held server, connecting first; a server without it
  // comes wrapped in TQAVDispatchAppServer.
  ComPtr<IAppServer> GetServer() override;
  // The ProgIDs of GetAppServerList as an array of wide strings from 0;
  // Null when there are none.
  OleVariant GetServerList() override;

  TGetUsernameEvent OnGetUsername;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Raises "Cannot connect, <Name> must contain a valid ServerName or ServerGUID".
  [[noreturn]] void RaiseNoServerIdentity() const;
  // Holds the created server as the application server, as IDispatch
  // (EIntfCastError "Interface not supported" when it has none).
  void HoldServer(const ComPtr<IUnknown>& server);

  GUID FServerGUID;
  String FServerName;
  TQAVCustomObjectBroker* FObjectBroker = nullptr;
};

class TQAVCOMConnection : public TQAVDispatchConnection {
 public:
  using TQAVDispatchConnection::TQAVDispatchConnection;
  // Connecting outside form loading checks first that a class can be resolved.
  void SetConnected(bool Value) override;

 protected:
  // Creates the server in process or from a local server; a failure keeps
  // its code and reads "<system message>, ClassID: <class>".
  void DoConnect() override;
};

class TQAVDCOMConnection : public TQAVCOMConnection {
 public:
  explicit TQAVDCOMConnection(TComponent* AOwner);

  const String& ComputerName() const { return FComputerName; }
  // A different name disconnects, even while loading from a form.
  void SetComputerName(const String& Value);
  TQAVCustomObjectBroker* ObjectBroker() const { return FObjectBroker; }
  void SetObjectBroker(TQAVCustomObjectBroker* Value);

 protected:
  // With a broker: asks it for a computer when none is named, tries to create
  // the server there and reports the outcome, forgetting a failed computer
  // (and the server made there when the report of success raises), until a
  // creation succeeds or the broker raises. Without one: the named
  // computer, or the COM connection's local creation when none is named.
  void DoConnect() override;

 private:
  // The server created on `computer` (DCOM not installed without a remote activator).
  void ConnectOn(const String& computer);

  String FComputerName;
};

// Fills `List` with the ProgIDs of the classes registered under
// CATID_AppServers, "<Invalid Registration: {class}>" for one without a ProgID.
void GetAppServerList(TStrings* List);
