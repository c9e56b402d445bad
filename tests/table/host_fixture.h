// The reference host as a module meets it, for tests of tables and data
// modules: a server with its database side and its dialogs, made the host
// of the process (GlobalServer) for the test's life, and a scratch folder of
// the test's own for database files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "framework/qavcom.h"
#include "host/db/host_databases.h"
#include "host/host_dialogs.h"
#include "host/host_server.h"
#include "host/host_session.h"
#include "interfaces/qav_dbmanager.h"
#include "platform/rtl/text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_arg.h"

namespace table_test {

class HostForTables {
 public:
  HostForTables()
      : server_(NewObject<HostServer>()),
        databases_(NewObject<HostDatabases>(server_->Config())),
        dialogs_(NewObject<HostDialogs>()) {
    server_->SetEchoReports(false);
    dialogs_->SetEcho(false);
    ContributeDatabases(*databases_, *server_);
    server_->AddService(IQAVDialogs::IID, static_cast<IQAVDialogs*>(dialogs_.get()));
    GlobalServer() = server_.get();
  }
  ~HostForTables() {
    server_->Shutdown();
    ClearHostCache();
  }
  HostForTables(const HostForTables&) = delete;
  HostForTables& operator=(const HostForTables&) = delete;

  HostServer& Server() { return *server_; }
  IQAVServer* Host() { return server_.get(); }
  HostDatabases& Databases() { return *databases_; }
  HostDialogs& Dialogs() { return *dialogs_; }
  String Path(const String& name) const { return (dir_ / name).string(); }

  template <class I>
  ComPtr<I> Ask() {
    ComPtr<I> found;
    EXPECT_TRUE(Supports(static_cast<IQAVServer*>(server_.get()), found));
    return found;
  }
  // The database manager, as the module calls it.
  DBManagerRef Manager() { return Ask<IDBManager2>(); }
  // The settings of a database: its file in the scratch folder.
  void Configure(const WideString& database, const String& file, bool readOnly) {
    ComPtr<IQAVDBConfig> config = Ask<IQAVDBConfig>();
    config->WriteValue(test_text::Arg(database), test_text::Arg(u"sqlite.file"), test_text::Arg(Utf8ToWide(Path(file))));
    config->WriteValue(test_text::Arg(database), test_text::Arg(u"readonly"), test_text::Arg(readOnly ? u"Да" : u"Нет"));
  }
  std::int32_t Exec(const WideString& database, const String& sql) {
    return Manager().ExecSQL(database, Utf8ToWide(sql), nullptr, true);
  }

 private:
  ComPtr<HostServer> server_;
  ComPtr<HostDatabases> databases_;
  ComPtr<HostDialogs> dialogs_;
  ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.Path();
};

}  // namespace table_test
