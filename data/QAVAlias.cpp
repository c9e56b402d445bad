#include "data/QAVAlias.h"

#include "platform/com/error_info.h"
#include "platform/forms/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

const RegisteredClass aliasClass = ClassBuilder<TQAVAlias>("TQAVAlias", "TQAVDCOMConnection")
                                       .Property("LoadFromFile", &TQAVAlias::SetLoadFromFile)
                                       .Property("DriverType", &TQAVAlias::SetDriverType)
                                       .Property("Databasename", &TQAVAlias::SetDatabasename)
                                       .Register();

}  // namespace

TQAVAlias::TQAVAlias(TComponent* AOwner) : Implements(AOwner) {}

void TQAVAlias::SetServer(IQAVServer2* Value) {
  const ComPtr<IQAVServer2> keep(Value);
  if (keep) {
    FServer = keep;
    FDBManager = keep.Query<IDBManager2>();
  } else {
    FDBManager.reset();
    FServer.reset();
  }
}

ComPtr<IDBDriver2> TQAVAlias::Driver() const {
  if (!Connected()) return nullptr;
  return AppServer().AsDispatch().Query<IDBDriver2>();
}

void TQAVAlias::DoConnect() {
  if (!FLoadFromFile || !FServer) return TQAVDCOMConnection::DoConnect();
  const String text = ServerGUID();
  const CLSID classID = StringToGUID(text);
  // The host says why it refuses through the thread's error information;
  // an older record must not pass for its reason.
  SetErrorInfo(0, nullptr);
  const ComPtr<IUnknown> server = Adopt(FServer->CreateServerObject(classID));
  if (!server) {
    String reason = TakeErrorMessage();
    if (reason.empty()) reason = "причина не сообщена";
    throw EDatabaseError("Хост не создал сервер базы данных «" + FDatabasename + "» " + text + ": " + reason);
  }
  HoldServer(server);
}

BSTR TQAVAlias::Get_Name() { return SafeCallText(IQAVAlias::IID, [&] { return Utf8ToWide(FDatabasename); }); }

HRESULT TQAVAlias::Set_Name(BSTR Value) {
  return SafeCall(IQAVAlias::IID, {}, E_UNEXPECTED, [&] { FDatabasename = WideToUtf8(BStr::Wide(Value)); });
}

BSTR TQAVAlias::Get_Desc() { return nullptr; }

HRESULT TQAVAlias::Set_Desc(BSTR) { return S_OK; }

BSTR TQAVAlias::Get_ServerGUID() { return SafeCallText(IQAVAlias::IID, [&] { return Utf8ToWide(ServerGUID()); }); }

HRESULT TQAVAlias::Set_ServerGUID(BSTR Value) {
  return SafeCall(IQAVAlias::IID, {}, E_UNEXPECTED, [&] { SetServerGUID(WideToUtf8(BStr::Wide(Value))); });
}

BSTR TQAVAlias::get_DriverType() { return SafeCallText(IQAVAlias::IID, [&] { return Utf8ToWide(FDriverType); }); }
