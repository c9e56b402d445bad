// qavhost: the reference host on the command line. It loads a module folder
// the way a host application does, runs the host protocol, and shows what the
// module answers.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/host_databases.h"
#include "host/host_dialogs.h"
#include "host/host_session.h"
#include "host/notes_search.h"
#include "host/tables_listing.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_tnved.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/modules.h"
#include "platform/rtl/text.h"

namespace {

constexpr const char* kUsage =
    "Usage: qavhost COMMAND [OPTIONS]\n"
    "\n"
    "Loads a module folder as a host application does and talks to its modules.\n"
    "\n"
    "Commands:\n"
    "  info               show the module's name, version, class identifiers,\n"
    "                     information object and registered actions\n"
    "  show CODE...       show the explanatory notes for each commodity code and\n"
    "                     print the path of each page\n"
    "  search WORDS...    find the notes in which all the words occur, best\n"
    "                     first: code, name and passage, the matched words in\n"
    "                     [brackets]; words in \"quotation marks\" are a phrase;\n"
    "                     other forms of a word count (лошадь, лошадей); exit\n"
    "                     status 3 when nothing matches\n"
    "  tables             list the databases, aliases and tables the modules\n"
    "                     declared, with the row count of each table\n"
    "  fire NAME          fire the action registered under NAME (CLOSETABLES,\n"
    "                     CREATETABLES, ...) and show its result\n"
    "\n"
    "Options:\n"
    "  --module DIR       the module folder (default: the folder 'module' beside\n"
    "                     the folder of this program)\n"
    "  --config FILE      the settings file (UTF-8, [section] and key = value\n"
    "                     lines): read at start, written when a setting\n"
    "                     changes (default: settings in memory only)\n"
    "  --out DIR          where 'show' writes its pages (default: $VORN_OUTPUT_DIR,\n"
    "                     else vorntnved in the user's cache folder)\n"
    "  --open             open the page in the user's browser (xdg-open)\n"
    "  --limit N          the most results 'search' prints (default 20)\n"
    "  -h, --help         show this help\n";

struct Options {
  String command;
  std::vector<String> arguments;
  String moduleDir;
  String outDir;
  String configFile;
  bool open = false;
  int limit = 20;
};

// Commands and the least and most arguments each takes.
const std::map<String, std::pair<std::size_t, std::size_t>> kCommands = {
    {"info", {0, 0}},
    {"search", {1, SIZE_MAX}},
    {"show", {1, SIZE_MAX}},
    {"tables", {0, 0}},
    {"fire", {1, 1}},
};

// Exits with a usage error.
[[noreturn]] void UsageError(const String& message) {
  std::fprintf(stderr, "qavhost: %s\nTry 'qavhost --help'.\n", message.c_str());
  std::exit(2);
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const String arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--module" || arg == "--out") {
      if (i + 1 >= argc) UsageError(arg + " needs a folder");
      (arg == "--module" ? options.moduleDir : options.outDir) = argv[++i];
    } else if (arg == "--config") {
      if (i + 1 >= argc) UsageError(arg + " needs a file");
      options.configFile = argv[++i];
    } else if (arg == "--limit") {
      if (i + 1 >= argc) UsageError(arg + " needs a number");
      const String number = argv[++i];
      char* end = nullptr;
      const long limit = std::strtol(number.c_str(), &end, 10);
      if (number.empty() || *end || limit < 1 || limit > 100000) UsageError("--limit needs a number from 1 to 100000");
      options.limit = int(limit);
    } else if (arg == "--open") {
      options.open = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      UsageError("unknown option " + arg);
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      options.arguments.push_back(arg);
    }
  }
  if (options.command.empty()) UsageError("no command given");
  const auto command = kCommands.find(options.command);
  if (command == kCommands.end()) UsageError("unknown command " + options.command);
  const auto [least, most] = command->second;
  if (options.arguments.size() < least) UsageError("'" + options.command + "' needs an argument");
  if (options.arguments.size() > most)
    UsageError("'" + options.command + "' takes " + (most == 0 ? String("no arguments") : "one argument"));
  if (options.moduleDir.empty())
    options.moduleDir = ExtractFileDir(ExtractFileDir(HostProgramPath())) + "/module";
  return options;
}

String ModuleName(IQAVModule* module) {
  // The host supplies the buffer; the module writes its whole name into it.
  std::vector<char> buffer(4096, '\0');
  module->getModuleName(buffer.data());
  return AnsiToUtf8(AnsiString::FromBytes(buffer.data()));
}

String ModuleVersion(IQAVModule* module) {
  std::vector<char> buffer(4096, '\0');
  module->getModuleVersion(buffer.data());
  return AnsiToUtf8(AnsiString::FromBytes(buffer.data()));
}

int RunInfo(HostSession& session) {
  HostServer& server = session.Server();
  for (const auto& library : server.Libraries()) {
    std::printf("Library: %s\n", library->Path().c_str());
    std::printf("Class identifiers:\n");
    for (const GUID& clsid : library->ClassIDs()) std::printf("  %s\n", GUIDToString(clsid).c_str());
  }
  for (const ComPtr<IUnknown>& object : session.Modules()) {
    if (auto module = object.Query<IQAVModule>()) {
      const String version = ModuleVersion(module.get());
      std::printf("Module: %s\n", ModuleName(module.get()).c_str());
      std::printf("Module version: %s\n", version.empty() ? "(none)" : version.c_str());
    }
  }
  for (std::int32_t i = 0; i < server.GetModuleInfoCount(); ++i) {
    ComPtr<IModuleInfo> info = server.GetModuleInfo(i);
    std::printf("Information object:\n");
    std::printf("  Id: %s\n", WideToUtf8(info->GetId()).c_str());
    std::printf("  Caption: %s\n", WideToUtf8(info->GetCaption()).c_str());
    const WideString version = info->GetVersion();
    std::printf("  Version: %s\n", WideToUtf8(version).c_str());
    if (auto shortVersion = info.Query<IShortVersion>())
      std::printf("  Short version: %s\n", WideToUtf8(shortVersion->ShortVersion(version)).c_str());
  }
  std::printf("Actions registered:\n");
  int n = 0;
  for (const auto& registration : server.Registrations())
    std::printf("  %d. %s\n", ++n, WideToUtf8(registration.name).c_str());
  return 0;
}

// The folder the notes pages go to: --out, else the scripts' own default. It
// is handed to the scripts through VORN_OUTPUT_DIR so that both agree.
String PageFolder(const Options& options) {
  if (!options.outDir.empty()) return std::filesystem::absolute(options.outDir).string();
  if (const char* configured = std::getenv("VORN_OUTPUT_DIR"); configured && *configured) return configured;
  return UserCacheFolder() + "/vorntnved";
}

using PageTimes = std::map<String, std::filesystem::file_time_type>;

PageTimes ListPages(const String& folder) {
  namespace fs = std::filesystem;
  PageTimes pages;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".html") pages[entry.path().string()] = entry.last_write_time(ec);
  return pages;
}

// Opens a file with the desktop's opener, without a shell.
bool OpenInBrowser(const String& path) {
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunShow(HostSession& session, const Options& options, const String& folder) {
  ComPtr<IQAVVorn> vorn;
  for (const ComPtr<IUnknown>& object : session.Modules())
    if (Supports(object, vorn)) break;
  if (!vorn) {
    std::fprintf(stderr, "qavhost: no module of %s shows notes\n", options.moduleDir.c_str());
    return 1;
  }
  for (const String& code : options.arguments) {
    const PageTimes before = ListPages(folder);
    if (FAILED(vorn->showcode(Utf8ToWide(code)))) {
      const String why = TakeErrorMessage();
      std::fprintf(stderr, "qavhost: showing %s failed: %s\n", code.c_str(), why.empty() ? "no reason given" : why.c_str());
      return 1;
    }
    // The module does not say where it put the page: it is the page of the
    // folder that is new or changed.
    String page;
    for (const auto& [path, time] : ListPages(folder)) {
      const auto old = before.find(path);
      if (old == before.end() || old->second != time) page = path;
    }
    if (page.empty()) {
      std::fprintf(stderr, "qavhost: the module wrote no page for %s into %s\n", code.c_str(), folder.c_str());
      return 1;
    }
    std::printf("%s\n", page.c_str());
    std::fflush(stdout);
    if (options.open && !OpenInBrowser(page)) {
      std::fprintf(stderr, "qavhost: cannot open %s in a browser (xdg-open failed)\n", page.c_str());
      return 1;
    }
  }
  return 0;
}

// The notes database that search reads: for now the file the module's
// scripts read, vorn.db3 in the module folder.
String NotesDatabaseFile(const Options& options) { return options.moduleDir + "/vorn.db3"; }

int RunSearch(const Options& options) {
  String words;
  for (const String& argument : options.arguments) words += (words.empty() ? "" : " ") + argument;
  NotesSearchIndex index(NotesDatabaseFile(options), HostCacheFolder());
  const std::vector<NotesHit> hits = index.Search(words, options.limit);
  if (hits.empty()) {
    std::fprintf(stderr, "qavhost: no notes match %s\n", words.c_str());
    return 3;
  }
  for (const NotesHit& hit : hits) std::printf("%s\n", HitLine(hit).c_str());
  return 0;
}

int RunTables(HostDatabases& databases) {
  std::fputs(TablesListing(databases).c_str(), stdout);
  return 0;
}

std::size_t ErrorReports(const HostServer& server) {
  return std::size_t(std::count_if(server.Reports().begin(), server.Reports().end(),
                                   [](const HostServer::Report& r) { return r.kind == HostServer::Report::kError; }));
}

// Fires one action by name, with a result object as a host passes it. What
// its handlers report goes to standard error through the error report; an
// error reported makes the exit code 1.
int RunFire(HostServer& server, const String& name) {
  const WideString action = Utf8ToWide(name);
  const std::int32_t count = server.GetActionCount(action);
  if (count == 0) {
    std::fprintf(stderr, "qavhost: no action %s is registered\n", name.c_str());
    return 1;
  }
  const std::size_t errorsBefore = ErrorReports(server);
  const std::int32_t result = server.FireWithResult(action, S_OK);
  std::printf("Fired %s (%d action%s): result 0x%08X\n", name.c_str(), int(count), count == 1 ? "" : "s",
              unsigned(result));
  return ErrorReports(server) == errorsBefore ? 0 : 1;
}

int Run(const Options& options) {
  if (options.command == "search") return RunSearch(options);
  const String folder = PageFolder(options);
  if (options.command == "show") setenv("VORN_OUTPUT_DIR", folder.c_str(), 1);
  HostSession session;
  HostServer& server = session.Server();
  if (!options.configFile.empty()) server.LoadConfig(options.configFile);
  // The database side and the dialogs join the server before any module
  // hears of it: modules declare their databases while they start.
  ComPtr<HostDatabases> databases(NewObject<HostDatabases>(server.Config()));
  databases->ContributeTo(server);
  ComPtr<HostDialogs> dialogs(NewObject<HostDialogs>());
  server.AddService(IQAVDialogs::IID, static_cast<IQAVDialogs*>(dialogs.get()));
  session.LoadFolder(options.moduleDir);
  session.StartModules();
  session.OpenDatabases(*databases);
  for (const String& error : session.StartErrors()) std::fprintf(stderr, "qavhost: %s\n", error.c_str());
  session.RetryRefusedTables(*databases);
  if (session.Modules().empty()) {
    std::fprintf(stderr, "qavhost: no module started from %s\n", options.moduleDir.c_str());
    return 1;
  }
  session.FireServerStarted();
  if (options.command == "show") return RunShow(session, options, folder);
  if (options.command == "tables") return RunTables(*databases);
  if (options.command == "fire") return RunFire(server, options.arguments[0]);
  return RunInfo(session);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  try {
    return Run(options);
  } catch (const Exception& e) {
    std::fprintf(stderr, "qavhost: %s\n", e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qavhost: %s\n", e.what());
  }
  return 1;
}
