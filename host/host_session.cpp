#include "host/host_session.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "host/db/tables_listing.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_autoloadintf.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

HostSession::HostSession() : server_(NewObject<HostServer>()) {}

HostSession::~HostSession() { server_->Shutdown(); }

void ContributeDatabases(HostDatabases& databases, HostServer& server) {
  server.AddService(IQAVAliasList::IID, static_cast<IQAVAliasList*>(&databases));
  server.AddService(IQAVTableList::IID, static_cast<IQAVTableList*>(&databases));
  server.AddService(IDBManager2::IID, static_cast<IDBManager2*>(&databases));
  server.AddService(IQAVServer2::IID, static_cast<IQAVServer2*>(&databases));
}

void HostSession::LoadFolder(const String& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw Exception("The module folder " + folder + " does not exist");
  std::vector<String> libraries;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".so" && entry.is_regular_file(ec)) libraries.push_back(entry.path().string());
  if (libraries.empty()) throw Exception("The module folder " + folder + " holds no module library (*.so)");
  std::sort(libraries.begin(), libraries.end());
  for (const String& path : libraries) server_->AddLibrary(path);
}

void HostSession::StartModules() {
  for (const auto& library : server_->Libraries()) {
    for (const GUID& clsid : library->ClassIDs()) {
      if (server_->ModuleOf(clsid)) continue;
      try {
        ComPtr<IUnknown> object = library->CreateObject(clsid);
        if (auto autoloader = object.Query<IQAVAutoloader>()) {
          // Only what this start records explains its failure.
          SetErrorInfo(0, nullptr);
          if (autoloader->LoadModules(server_.get()) != S_OK) {
            const String why = TakeErrorMessage();
            startErrors_.push_back("The autoloader " + GUIDToString(clsid) + " failed" + (why.empty() ? "" : ": " + why));
          }
        } else if (object.Query<IQAVModule>()) {
          server_->StartModule(clsid, std::move(object));
        }
      } catch (const Exception& e) {
        startErrors_.push_back(e.Message());
      }
    }
  }
}

void HostSession::OpenDatabases(HostDatabases& databases) {
  for (const auto& database : databases.Databases()) {
    try {
      database->Connection();
    } catch (const Exception& e) {
      const auto& refusals = databases.Refusals();
      const bool told = std::any_of(refusals.begin(), refusals.end(), [&](const HostDatabases::Refusal& r) {
        return SameWideText(r.database, database->Name()) && r.reason == e.Message();
      });
      if (!told)
        startErrors_.push_back("The database " + WideToUtf8(database->Name()) + " cannot be opened: " + e.Message());
    }
  }
}

namespace {

bool IsNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether `text` holds `name` as a word of its own (a table name in a
// sentence), not as a part of a longer name.
bool NamesWord(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || !IsNameCharacter(text[at - 1])) && (end == text.size() || !IsNameCharacter(text[end])))
      return true;
  }
  return false;
}

}  // namespace

void HostSession::RetryRefusedTables(HostDatabases& databases, HostDialogs& dialogs) {
  const auto& refusals = databases.Refusals();
  const std::size_t shownBefore = dialogs.Messages().size();
  if (std::any_of(refusals.begin(), refusals.end(), [](const auto& r) { return !r.table.empty(); })) {
    const bool echo = dialogs.Echo();
    dialogs.SetEcho(false);
    server_->Fire(u"CREATETABLES", nullptr);
    dialogs.SetEcho(echo);
  }
  std::vector<ShownMessage> shown(dialogs.Messages().begin() + std::ptrdiff_t(shownBefore), dialogs.Messages().end());
  for (const HostDatabases::Refusal& refusal : refusals) {
    String line = "The host refused " + RefusedWhat(refusal) + ": " + refusal.reason;
    const String table = WideToUtf8(refusal.table);
    const auto named = std::find_if(shown.begin(), shown.end(),
                                    [&](const ShownMessage& m) { return NamesWord(WideToUtf8(m.text), table); });
    if (named != shown.end()) {
      line += " (the module: " + WideToUtf8(named->text) + ")";
      shown.erase(named);
    }
    startErrors_.push_back(line);
  }
  for (const ShownMessage& message : shown) startErrors_.push_back(HostDialogs::Line(message));
}

void HostSession::FireServerStarted() { server_->Fire(u"SERVERSTARTED", nullptr); }

std::vector<ComPtr<IUnknown>> HostSession::Modules() {
  std::vector<ComPtr<IUnknown>> modules;
  for (std::int32_t i = 0; i < server_->GetModuleCount(); ++i) modules.push_back(server_->ModuleAt(i));
  return modules;
}
