#include "data/qavmconnect.h"

#include <vector>

#include "platform/com/categories.h"
#include "platform/com/error_info.h"
#include "platform/db/dataset.h"
#include "platform/forms/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

const RegisteredClass dispatchConnectionClass =
    ClassBuilder<TQAVDispatchConnection>("TQAVDispatchConnection", "TCustomRemoteServer")
        .Property("ServerGUID", &TQAVDispatchConnection::SetServerGUID)
        .Property("ServerName", &TQAVDispatchConnection::SetServerName)
        .Property("OnGetUsername", &TQAVDispatchConnection::OnGetUsername)
        .Property("OnLogin", &TQAVDispatchConnection::OnLogin)
        .Register();

const RegisteredClass comConnectionClass =
    ClassBuilder<TQAVCOMConnection>("TQAVCOMConnection", "TQAVDispatchConnection").Register();

const RegisteredClass dcomConnectionClass =
    ClassBuilder<TQAVDCOMConnection>("TQAVDCOMConnection", "TQAVCOMConnection")
        .Property("ComputerName", &TQAVDCOMConnection::SetComputerName)
        .Property("ObjectBroker", &TQAVDCOMConnection::SetObjectBroker)
        .Register();

[[noreturn]] void AbstractError() { throw EAbstractError("Abstract Error"); }

// The arguments of a forwarded call, as VARIANTs that borrow the caller's
// values: a text or number by value, an out or in-out one by reference to
// the caller's own storage, which the wrapped object writes.
VARIANT In(BSTR text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}
VARIANT In(std::int32_t number) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = number;
  return v;
}
VARIANT Ref(std::int32_t* number) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = number;
  return v;
}
VARIANT Ref(VARIANT* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = value;
  return v;
}

// Runs one forwarded call under the COM error convention: `result` starts
// empty, a failure of the wrapped object answers its code with the error
// information recorded for IAppServer.
HRESULT Forward(const IAppServerDisp& server, DISPID member, std::span<const VARIANT> args, VARIANT* result) {
  if (result) VariantInit(result);
  return SafeCall(IAppServer::IID, {}, E_UNEXPECTED, [&] { server.Call(member, args, result); });
}

}  // namespace

// ---- TQAVCustomObjectBroker ---------------------------------------------------

void TQAVCustomObjectBroker::SetConnectStatus(const String&, bool) { AbstractError(); }
String TQAVCustomObjectBroker::GetComputerForGUID(const GUID&) { AbstractError(); }
String TQAVCustomObjectBroker::GetComputerForProgID(const String&) { AbstractError(); }
std::int32_t TQAVCustomObjectBroker::GetPortForComputer(const String&) { AbstractError(); }

// ---- TQAVDispatchAppServer ----------------------------------------------------

TQAVDispatchAppServer::TQAVDispatchAppServer(IAppServerDisp AppServer) : FAppServer(std::move(AppServer)) {}

void* TQAVDispatchAppServer::GetInterface(const GUID& iid) {
  if (iid == IDispatch::IID) return static_cast<IDispatch*>(static_cast<IAppServer*>(this));
  return Implements::GetInterface(iid);
}

HRESULT TQAVDispatchAppServer::GetTypeInfoCount(UINT* count) {
  IDispatch* dispatch = FAppServer.Dispatch();
  return dispatch ? dispatch->GetTypeInfoCount(count) : E_POINTER;
}

HRESULT TQAVDispatchAppServer::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  IDispatch* dispatch = FAppServer.Dispatch();
  return dispatch ? dispatch->GetTypeInfo(index, lcid, info) : E_POINTER;
}

HRESULT TQAVDispatchAppServer::GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) {
  IDispatch* dispatch = FAppServer.Dispatch();
  return dispatch ? dispatch->GetIDsOfNames(riid, names, count, lcid, ids) : E_POINTER;
}

HRESULT TQAVDispatchAppServer::Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                      VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  IDispatch* dispatch = FAppServer.Dispatch();
  if (!dispatch) {
    if (result) VariantInit(result);
    return E_POINTER;
  }
  return dispatch->Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
}

HRESULT TQAVDispatchAppServer::AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, std::int32_t MaxErrors,
                                               std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result) {
  if (ErrorCount) *ErrorCount = 0;
  const VARIANT args[] = {In(ProviderName), Delta, In(MaxErrors), Ref(ErrorCount), Ref(OwnerData)};
  return Forward(FAppServer, DISPID_AS_ApplyUpdates, args, Result);
}

HRESULT TQAVDispatchAppServer::AS_GetRecords(BSTR ProviderName, std::int32_t Count, std::int32_t* RecsOut,
                                             std::int32_t Options, BSTR CommandText, VARIANT* Params,
                                             VARIANT* OwnerData, VARIANT* Result) {
  if (RecsOut) *RecsOut = 0;
  const VARIANT args[] = {In(ProviderName), In(Count), Ref(RecsOut),    In(Options),
                          In(CommandText),  Ref(Params), Ref(OwnerData)};
  return Forward(FAppServer, DISPID_AS_GetRecords, args, Result);
}

HRESULT TQAVDispatchAppServer::AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) {
  const VARIANT args[] = {In(ProviderName), Data};
  return Forward(FAppServer, DISPID_AS_DataRequest, args, Result);
}

HRESULT TQAVDispatchAppServer::AS_GetProviderNames(VARIANT* Result) {
  return Forward(FAppServer, DISPID_AS_GetProviderNames, {}, Result);
}

HRESULT TQAVDispatchAppServer::AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) {
  const VARIANT args[] = {In(ProviderName), Ref(OwnerData)};
  return Forward(FAppServer, DISPID_AS_GetParams, args, Result);
}

HRESULT TQAVDispatchAppServer::AS_RowRequest(BSTR ProviderName, VARIANT Row, std::int32_t RequestType,
                                             VARIANT* OwnerData, VARIANT* Result) {
  const VARIANT args[] = {In(ProviderName), Row, In(RequestType), Ref(OwnerData)};
  return Forward(FAppServer, DISPID_AS_RowRequest, args, Result);
}

HRESULT TQAVDispatchAppServer::AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params,
                                          VARIANT* OwnerData) {
  const VARIANT args[] = {In(ProviderName), In(CommandText), Ref(Params), Ref(OwnerData)};
  return Forward(FAppServer, DISPID_AS_Execute, args, nullptr);
}

HRESULT TQAVDispatchAppServer::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IAppServer::IID ? S_OK : S_FALSE;
}

// ---- TQAVDispatchConnection ---------------------------------------------------

TQAVDispatchConnection::TQAVDispatchConnection(TComponent* AOwner) : TCustomRemoteServer(AOwner) {
  SetLoginPrompt(false);
}

String TQAVDispatchConnection::ServerGUID() const {
  if (FServerGUID.Data1 == 0 && FServerGUID.Data2 == 0 && FServerGUID.Data3 == 0) return String();
  return GUIDToString(FServerGUID);
}

void TQAVDispatchConnection::SetServerGUID(const String& Value) {
  if (!ComponentState().Contains(csLoading)) SetConnected(false);
  if (Value.empty()) {
    FServerGUID = GUID{};
    return;
  }
  FServerGUID = StringToGUID(Value);
  String progID;
  if (SUCCEEDED(ProgIDFromCLSID(FServerGUID, &progID))) FServerName = progID;
}

void TQAVDispatchConnection::SetServerName(const String& Value) {
  if (Value == FServerName) return;
  if (!ComponentState().Contains(csLoading)) {
    SetConnected(false);
    if (FAILED(CLSIDFromProgID(Value, &FServerGUID))) FServerGUID = GUID{};
  }
  FServerName = Value;
}

CLSID TQAVDispatchConnection::ResolveServerCLSID() const {
  if (!FServerGUID.IsNull()) return FServerGUID;
  if (FServerName.empty()) RaiseNoServerIdentity();
  return ProgIDToClassID(FServerName);
}

void TQAVDispatchConnection::RaiseNoServerIdentity() const {
  throw EDatabaseError("Cannot connect, " + Name() + " must contain a valid ServerName or ServerGUID");
}

void TQAVDispatchConnection::HoldServer(const ComPtr<IUnknown>& server) {
  ComPtr<IDispatch> dispatch;
  if (!Supports(server, dispatch)) throw EIntfCastError("Interface not supported");
  SetAppServer(OleVariant(dispatch));
}

void TQAVDispatchConnection::SetConnected(bool Value) {
  const bool login = LoginPrompt() && Value && !Connected() && !ComponentState().Contains(csDesigning);
  String userName, password;
  if (login) {
    if (OnGetUsername) OnGetUsername(this, userName);
    ShowRemoteLoginDialog(userName, password);
  }
  TCustomRemoteServer::SetConnected(Value);
  if (login && Connected() && OnLogin) OnLogin(this, userName, password);
}

ComPtr<IAppServer> TQAVDispatchConnection::GetServer() {
  SetConnected(true);
  const ComPtr<IDispatch> server = Connected() ? AppServer().AsDispatch() : nullptr;
  if (!server) DatabaseError("The connection holds no application server", this);
  ComPtr<IAppServer> appServer;
  if (Supports(server, appServer)) return appServer;
  return ComPtr<IAppServer>(NewObject<TQAVDispatchAppServer>(IAppServerDisp(server)));
}

OleVariant TQAVDispatchConnection::GetServerList() {
  TStringList names;
  GetAppServerList(&names);
  if (names.Count() == 0) return OleVariant::Null();
  OleVariant list = VarArrayCreate({0, names.Count() - 1}, varOleStr);
  for (int i = 0; i < names.Count(); ++i) list.PutElement(i, Utf8ToWide(names.Strings(i)));
  return list;
}

void TQAVDispatchConnection::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomRemoteServer::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FObjectBroker) FObjectBroker = nullptr;
}

// ---- TQAVCOMConnection --------------------------------------------------------

void TQAVCOMConnection::SetConnected(bool Value) {
  if (!ComponentState().Contains(csReading) && Value && !Connected() && ResolveServerCLSID().IsNull())
    RaiseNoServerIdentity();
  TQAVDispatchConnection::SetConnected(Value);
}

void TQAVCOMConnection::DoConnect() {
  const CLSID classID = ResolveServerCLSID();
  ComPtr<IUnknown> server;
  try {
    server = CreateComObject(classID);
  } catch (const EOleSysError& e) {
    throw EOleSysError(e.Message() + ", ClassID: " + GUIDToString(classID), e.ErrorCode());
  }
  HoldServer(server);
}

// ---- TQAVDCOMConnection -------------------------------------------------------

TQAVDCOMConnection::TQAVDCOMConnection(TComponent* AOwner) : TQAVCOMConnection(AOwner) {}

void TQAVDCOMConnection::SetComputerName(const String& Value) {
  if (Value == FComputerName) return;
  SetConnected(false);
  FComputerName = Value;
}

void TQAVDCOMConnection::SetObjectBroker(TQAVCustomObjectBroker* Value) {
  if (Value == FObjectBroker) return;
  if (Value) Value->FreeNotification(this);
  FObjectBroker = Value;
}

void TQAVDCOMConnection::ConnectOn(const String& computer) {
  HoldServer(CreateRemoteComObject(computer, ResolveServerCLSID()));
}

void TQAVDCOMConnection::DoConnect() {
  if (!FObjectBroker) {
    if (FComputerName.empty()) return TQAVCOMConnection::DoConnect();
    return ConnectOn(FComputerName);
  }
  while (!Connected()) {
    if (FComputerName.empty()) FComputerName = FObjectBroker->GetComputerForGUID(ResolveServerCLSID());
    try {
      ConnectOn(FComputerName);
      FObjectBroker->SetConnectStatus(FComputerName, true);
    } catch (...) {
      // A server made before the broker refused its success is dropped too:
      // the loop then goes on as after a failed creation.
      SetAppServer(OleVariant::Null());
      FObjectBroker->SetConnectStatus(FComputerName, false);
      FComputerName.clear();
    }
  }
}

// ---- GetAppServerList ---------------------------------------------------------

void GetAppServerList(TStrings* List) {
  List->Clear();
  ComPtr<ICatInformation> categories;
  if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                              ICatInformation::IID, categories.put_void())) ||
      !categories)
    return;
  ComPtr<IEnumGUID> classes;
  OleCheck(categories->EnumClassesOfCategories(1, &CATID_AppServers, 0, nullptr, classes.put()));
  CLSID classID;
  ULONG fetched = 0;
  while (classes->Next(1, &classID, &fetched) == S_OK && fetched == 1) {
    String progID;
    if (FAILED(ProgIDFromCLSID(classID, &progID))) progID = "<Invalid Registration: " + GUIDToString(classID) + ">";
    List->Add(progID);
  }
}
