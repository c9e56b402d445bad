#include "host/host_session.h"

#include <algorithm>
#include <filesystem>

#include "interfaces/qav_TLB.h"
#include "interfaces/qav_autoloadintf.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

HostSession::HostSession() : server_(NewObject<HostServer>()) {}

HostSession::~HostSession() { server_->Shutdown(); }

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
      startErrors_.push_back("The database " + WideToUtf8(database->Name()) + " cannot be opened: " + e.Message());
    }
  }
}

void HostSession::RetryRefusedTables(HostDatabases& databases) {
  const auto& refusals = databases.Refusals();
  if (std::any_of(refusals.begin(), refusals.end(), [](const auto& r) { return !r.table.empty(); }))
    server_->Fire(u"CREATETABLES", nullptr);
}

void HostSession::FireServerStarted() { server_->Fire(u"SERVERSTARTED", nullptr); }

std::vector<ComPtr<IUnknown>> HostSession::Modules() {
  std::vector<ComPtr<IUnknown>> modules;
  for (std::int32_t i = 0; i < server_->GetModuleCount(); ++i) modules.push_back(server_->ModuleAt(i));
  return modules;
}
