// TQAVAlias: the connection through which a module's tables reach a database
// that the host manages.
//
// An alias carries a host database's name and driver type and shows them to
// the host as IQAVAlias; the host answers with the server GUID of the
// database's application server (Set_ServerGUID). Bound to the host's
// IQAVServer2 (Server), the alias also holds the host's database manager
// (DBManager) and connects by asking the host to create the server object of
// its server GUID. Without a host server, or with LoadFromFile off, it
// connects as the DCOM connection does.
//
// IQAVAlias does not count references: the alias lives as long as its owner
// keeps it, whatever references the host holds.
#pragma once

#include "data/qavmconnect.h"
#include "interfaces/qav_dbmanagerintf.h"

class TQAVAlias : public Implements<TQAVDCOMConnection, IQAVAlias> {
 public:
  explicit TQAVAlias(TComponent* AOwner);

  bool LoadFromFile() const { return FLoadFromFile; }
  void SetLoadFromFile(bool Value) { FLoadFromFile = Value; }
  const String& DriverType() const { return FDriverType; }
  void SetDriverType(const String& Value) { FDriverType = Value; }
  const String& Databasename() const { return FDatabasename; }
  void SetDatabasename(const String& Value) { FDatabasename = Value; }

  const ComPtr<IQAVServer2>& Server() const { return FServer; }
  // Binds the alias to a host server and takes the server's IDBManager2 as
  // DBManager (nil when it has none); nil unbinds both. The connection is
  // left as it is.
  void SetServer(IQAVServer2* Value);
  const ComPtr<IDBManager2>& DBManager() const { return FDBManager; }
  // The driver behind the application server; nil when unconnected or when
  // the server does not answer IDBDriver2.
  ComPtr<IDBDriver2> Driver() const;

  // IQAVAlias. Set_ServerGUID reports a malformed GUID text as a failure
  // code with the message as error information.
  BSTR Get_Name() override;
  HRESULT Set_Name(BSTR Value) override;
  BSTR Get_Desc() override;
  HRESULT Set_Desc(BSTR Value) override;
  BSTR Get_ServerGUID() override;
  HRESULT Set_ServerGUID(BSTR Value) override;
  BSTR get_DriverType() override;

 protected:
  // Through the host: the server object the host creates for the server GUID
  // (which must be a braced GUID); when the host creates none, EDatabaseError
  // with the host's reason. Otherwise the DCOM connection's step.
  void DoConnect() override;

 private:
  String FDriverType;
  String FDatabasename;
  bool FLoadFromFile = true;
  ComPtr<IQAVServer2> FServer;
  ComPtr<IDBManager2> FDBManager;
};
