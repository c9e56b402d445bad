// Helpers of the notes module's tests: the host's database settings seen
// through a recorder, and row counts read from a database file directly.
#pragma once

#include <sqlite3.h>

#include <vector>

#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/bstr.h"
#include "platform/rtl/object.h"
#include "platform/rtl/text.h"

namespace table_test {

// The host's database settings as the module sees them, recording each call
// as "operation section key [value]"; a "sqlite.file" written by the module
// is pointed at `file` when one is given, since a test program's own folder
// holds no notes database.
class RecordingDBConfig : public Implements<TInterfacedObject, IQAVDBConfig> {
 public:
  RecordingDBConfig(ComPtr<IQAVDBConfig> host, String file) : host_(std::move(host)), file_(std::move(file)) {}
  std::vector<String> calls;
  std::vector<String> writtenFiles;

  std::int32_t Get_SectionCount() override { return host_->Get_SectionCount(); }
  BSTR Get_SectionName(std::int32_t Index) override { return host_->Get_SectionName(Index); }
  VARIANT_BOOL SectionExists(BSTR Section) override { return host_->SectionExists(Section); }
  VARIANT_BOOL ValueExists(BSTR Section, BSTR Key) override { return host_->ValueExists(Section, Key); }
  HRESULT DeleteValue(BSTR Section, BSTR Key) override {
    calls.push_back("delete " + WideToUtf8(BStr::Wide(Section)) + " " + WideToUtf8(BStr::Wide(Key)));
    return host_->DeleteValue(Section, Key);
  }
  HRESULT EraseSection(BSTR Section) override { return host_->EraseSection(Section); }
  BSTR ReadValue(BSTR Section, BSTR Key) override { return host_->ReadValue(Section, Key); }
  HRESULT WriteValue(BSTR Section, BSTR Key, BSTR Value) override {
    return Write(BStr::Wide(Section), BStr::Wide(Key), BStr::Wide(Value));
  }

 protected:
  HRESULT Write(const WideString& Section, const WideString& Key, const WideString& Value) {
    calls.push_back("write " + WideToUtf8(Section) + " " + WideToUtf8(Key) +
                    (Key == u"sqlite.file" ? String() : " " + WideToUtf8(Value)));
    const bool pointed = Key == u"sqlite.file" && !file_.empty();
    if (pointed) writtenFiles.push_back(WideToUtf8(Value));
    return host_->WriteValue(BStr(Section).get(), BStr(Key).get(), BStr(pointed ? Utf8ToWide(file_) : Value).get());
  }

 private:
  ComPtr<IQAVDBConfig> host_;
  String file_;
};

// The rows of a table of a SQLite file, counted by SQLite itself.
inline std::int64_t RowsInFile(const String& file, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, (String("SELECT count(*) FROM ") + table).c_str(), -1, &stmt, nullptr);
  const std::int64_t rows = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

}  // namespace table_test
