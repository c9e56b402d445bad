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

#include "host/db/host_databases.h"
#include "host/host_dialogs.h"
#include "host/host_session.h"
#include "host/notes/notes_pages.h"
#include "host/notes/notes_text.h"
#include "host/notes/notes_viewer.h"
#include "host/notes/notes_search.h"
#include "host/db/tables_listing.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_tnved.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/python/python_engine.h"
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
    "                     print the path of each page (with --text: print the\n"
    "                     notes themselves); exit code 3 when a code is not a\n"
    "                     code or has no notes\n"
    "  serve              serve the notes to a web browser at\n"
    "                     http://127.0.0.1:PORT/ until interrupted\n"
    "  search WORDS...    find the notes in which all the words occur, best\n"
    "                     first: code, name and passage, the matched words in\n"
    "                     [brackets]; words in \"quotation marks\" are a phrase;\n"
    "                     other forms of a word count (лошадь, лошадей); exit\n"
    "                     status 3 when nothing matches\n"
    "  tables             list the databases, aliases and tables the modules\n"
    "                     declared, with the row count of each table; exit\n"
    "                     code 1 when a database cannot be opened or a table\n"
    "                     or alias is refused\n"
    "  fire NAME          fire the action registered under NAME (CLOSETABLES,\n"
    "                     CREATETABLES, ...) and show its result\n"
    "\n"
    "Options:\n"
    "  --module DIR       the module folder (default: the installed notes module,\n"
    "                     " QAV_INSTALLED_MODULE_DIR " from the folder of this\n"
    "                     program; in a build folder, the folder 'module' beside\n"
    "                     the folder of this program)\n"
    "  --config FILE      the settings file (UTF-8, [section] and key = value\n"
    "                     lines): read at start, written when a setting\n"
    "                     changes (default: settings in memory only)\n"
    "  --out DIR          where 'show' writes its pages (default: $VORN_OUTPUT_DIR,\n"
    "                     else vorntnved in the user's cache folder)\n"
    "  --open             open the page in the user's browser (xdg-open)\n"
    "  --text             'show' prints the notes as plain text\n"
    "  --port N           the port 'serve' listens on (default: 8765; 0: any\n"
    "                     free port, printed at start)\n"
    "  --bind ADDRESS     the address 'serve' listens on (default: 127.0.0.1,\n"
    "                     this machine only); another one opens the notes to\n"
    "                     whoever reaches that address\n"
    "  --verbose          show the whole report of a failing script, and say\n"
    "                     when 'search' or 'serve' cannot save the search\n"
    "                     index in the user's cache folder (it then searches\n"
    "                     with an index in memory)\n"
    "  --limit N          the most results 'search' prints (default 20)\n"
    "  --page N           'search' prints the Nth page of --limit results\n"
    "                     (default 1); when there are more than it prints, it\n"
    "                     says on standard error how many match\n"
    "  -h, --help         show this help\n"
    "  --                 end the options: what follows are arguments\n";

struct Options {
  String command;
  std::vector<String> arguments;
  String moduleDir;
  String outDir;
  String configFile;
  bool open = false;
  bool text = false;
  bool verbose = false;
  String bind = kLoopbackAddress;
  int port = kDefaultViewerPort;
  int limit = 20;
  int page = 1;
};

// Commands and the least and most arguments each takes.
const std::map<String, std::pair<std::size_t, std::size_t>> kCommands = {
    {"info", {0, 0}},
    {"search", {1, SIZE_MAX}},
    {"show", {1, SIZE_MAX}},
    {"serve", {0, 0}},
    {"tables", {0, 0}},
    {"fire", {1, 1}},
};

// Exits with a usage error.
[[noreturn]] void UsageError(const String& message) {
  std::fprintf(stderr, "qavhost: %s\nTry 'qavhost --help'.\n", message.c_str());
  std::exit(2);
}

// The notes module installed with this program, found from the program's own
// folder so that an installed tree works wherever it is moved; in a build
// folder, where nothing is installed, the module folder the build lays out.
String DefaultModuleDir() {
  const String programDir = ExtractFileDir(HostProgramPath());
  const String installed = programDir + "/" QAV_INSTALLED_MODULE_DIR;
  const String built = ExtractFileDir(programDir) + "/module";
  return !DirectoryExists(installed) && DirectoryExists(built) ? built : installed;
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  const auto positional = [&options](const String& arg) {
    if (options.command.empty()) options.command = arg;
    else options.arguments.push_back(arg);
  };
  // "--" ends the options, as with every Unix program: what follows is
  // arguments, even when it starts with "-".
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const String arg = argv[i];
    if (optionsEnded) {
      positional(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--module" || arg == "--out") {
      if (i + 1 >= argc) UsageError(arg + " needs a folder");
      (arg == "--module" ? options.moduleDir : options.outDir) = argv[++i];
    } else if (arg == "--config") {
      if (i + 1 >= argc) UsageError(arg + " needs a file");
      options.configFile = argv[++i];
    } else if (arg == "--limit" || arg == "--page") {
      if (i + 1 >= argc) UsageError(arg + " needs a number");
      const String number = argv[++i];
      char* end = nullptr;
      const long value = std::strtol(number.c_str(), &end, 10);
      if (number.empty() || *end || value < 1 || value > 100000) UsageError(arg + " needs a number from 1 to 100000");
      (arg == "--limit" ? options.limit : options.page) = int(value);
    } else if (arg == "--open") {
      options.open = true;
    } else if (arg == "--text") {
      options.text = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--bind") {
      if (i + 1 >= argc) UsageError(arg + " needs an address");
      options.bind = argv[++i];
      if (!IsNumericAddress(options.bind)) UsageError("--bind needs a numeric IP address, not " + options.bind);
    } else if (arg == "--port") {
      if (i + 1 >= argc) UsageError(arg + " needs a number");
      const String port = argv[++i];
      if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != String::npos ||
          std::stoi(port) > 65535)
        UsageError("--port needs a number from 0 to 65535, not " + port);
      options.port = std::stoi(port);
    } else if (arg.size() > 1 && arg[0] == '-') {
      UsageError("unknown option " + arg);
    } else {
      positional(arg);
    }
  }
  if (options.command.empty()) UsageError("no command given");
  const auto command = kCommands.find(options.command);
  if (command == kCommands.end()) UsageError("unknown command " + options.command);
  const auto [least, most] = command->second;
  if (options.arguments.size() < least) UsageError("'" + options.command + "' needs an argument");
  if (options.arguments.size() > most)
    UsageError("'" + options.command + "' takes " + (most == 0 ? String("no arguments") : "one argument"));
  if (options.moduleDir.empty()) options.moduleDir = DefaultModuleDir();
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
    ComPtr<IModuleInfo> info = server.ModuleInfo(i);
    std::printf("Information object:\n");
    std::printf("  Id: %s\n", WideToUtf8(BStr::Take(info->GetId())).c_str());
    std::printf("  Caption: %s\n", WideToUtf8(BStr::Take(info->GetCaption())).c_str());
    const BStr version = BStr::Attach(info->GetVersion());
    std::printf("  Version: %s\n", WideToUtf8(version.Wide()).c_str());
    if (auto shortVersion = info.Query<IShortVersion>())
      std::printf("  Short version: %s\n", WideToUtf8(BStr::Take(shortVersion->ShortVersion(version.get()))).c_str());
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

// Opens a file with the desktop's opener, without a shell.
bool OpenInBrowser(const String& path) {
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ComPtr<IQAVVorn> NotesModule(HostSession& session, const Options& options) {
  ComPtr<IQAVVorn> vorn;
  for (const ComPtr<IUnknown>& object : session.Modules())
    if (Supports(object, vorn)) return vorn;
  throw Exception("No module of " + options.moduleDir + " shows notes");
}

// A failing script's report is long; a person at a terminal gets its first
// line unless they ask for all of it.
// The module cannot say why it has no engine (its set-up is silent); the
// likely cause is the library.
String Reason(const String& why, bool verbose) {
  if (why.empty()) return "no reason given";
  if (why == "No Python engine was created")
    return why + " (could the Python run-time library " + DefaultPythonLibrary() +
           " be loaded? QAV_PYTHON_LIBRARY sets it)";
  return verbose ? why : why.substr(0, why.find('\n'));
}

// The host's reader of the notes; for pages, nothing when the host does not
// serve the notes table (it refused the database: the start errors said
// why), since the module reads its database itself.
std::unique_ptr<NotesReader> Reader(HostDatabases& databases, bool required) {
  try {
    return std::make_unique<NotesReader>(databases);
  } catch (const Exception&) {
    if (required) throw;
    return nullptr;
  }
}

// Shows each code: its page through the module, or its notes as text read
// by the host itself. A code that is not one, or has no notes, is reported
// on standard error and makes the exit code 3; the other codes are still
// shown.
int RunShow(HostSession& session, HostDatabases& databases, const Options& options, PrivatePageFolder* pages) {
  const std::unique_ptr<NotesReader> reader = Reader(databases, options.text);
  const ComPtr<IQAVVorn> vorn = options.text ? nullptr : NotesModule(session, options);
  int status = 0;
  bool first = true;
  for (const String& code : options.arguments) {
    const std::optional<String> digits = NormalizeCode(code);
    if (!digits) {
      std::fprintf(stderr, "qavhost: '%s' is not a commodity code (2, 4 or 6 to 10 digits)\n", Printable(code).c_str());
      status = 3;
      continue;
    }
    const auto path = reader ? reader->Path(*digits) : std::nullopt;
    if (reader && !path) {
      std::fprintf(stderr, "qavhost: %s has no notes in %s\n", digits->c_str(), reader->FileName().c_str());
      status = 3;
      continue;
    }
    if (options.text) {
      const std::vector<NotesLevel> below = FallsBack(*path, *digits) ? std::vector<NotesLevel>{}
                                                                        : reader->Below(path->back());
      std::printf("%s%s", first ? "" : "\n", NotesAsText(*path, *digits, below).c_str());
      first = false;
      continue;
    }
    if (FAILED(vorn->showcode(BStr(Utf8ToWide(code)).get()))) {
      const String why = Reason(TakeErrorMessage(), options.verbose);
      std::fprintf(stderr, "qavhost: showing %s failed: %s\n", Printable(code).c_str(), why.c_str());
      return 1;
    }
    const String page = pages->MovePage();
    std::printf("%s\n", page.c_str());
    std::fflush(stdout);
    if (options.open && !OpenInBrowser(page)) {
      std::fprintf(stderr, "qavhost: cannot open %s in a browser (xdg-open failed)\n", page.c_str());
      return 1;
    }
  }
  return status;
}

// The notes database that search reads: vorn.db3 in the module folder, the
// file the notes module declares at every start and its scripts read; the
// module need not start for a search.
String NotesDatabaseFile(const Options& options) { return options.moduleDir + "/vorn.db3"; }

// With --verbose, that the search index is kept in memory for want of a
// cache folder that takes it: said once, as the index is first built.
void SayWhetherTheIndexIsSaved(const NotesSearchIndex& index, const Options& options) {
  if (options.verbose && !index.NotSaved().empty())
    std::fprintf(stderr, "qavhost: searching without saving the index: %s\n", index.NotSaved().c_str());
}

int RunSearch(const Options& options) {
  String words;
  for (const String& argument : options.arguments) words += (words.empty() ? "" : " ") + argument;
  NotesSearchIndex index(NotesDatabaseFile(options), HostCacheFolder());
  SayWhetherTheIndexIsSaved(index, options);
  const std::int64_t offset = std::int64_t(options.page - 1) * options.limit;
  const NotesSearchPage page = index.Find(words, offset, options.limit);
  if (page.hits.empty()) {
    if (page.total > 0)
      std::fprintf(stderr, "qavhost: page %d is past the last result: %lld match %s\n", options.page,
                   static_cast<long long>(page.total), words.c_str());
    else if (!page.suggestion.empty())
      std::fprintf(stderr, "qavhost: no notes match %s. Возможно, вы искали: %s\n", words.c_str(),
                   page.suggestion.c_str());
    else
      std::fprintf(stderr, "qavhost: no notes match %s\n", words.c_str());
    return 3;
  }
  for (const NotesHit& hit : page.hits) std::printf("%s\n", HitLine(hit).c_str());
  // Results cut to a page say so, apart from the results themselves.
  const std::int64_t last = offset + std::int64_t(page.hits.size());
  if (offset > 0 || last < page.total)
    std::fprintf(stderr, "qavhost: results %lld-%lld of %lld%s\n", static_cast<long long>(offset + 1),
                 static_cast<long long>(last), static_cast<long long>(page.total),
                 last < page.total ? ("; --page " + std::to_string(options.page + 1) + " shows the next").c_str() : "");
  return 0;
}

// A health check reads the exit code: 1 unless everything declared is
// served (the start errors said what is not, on standard error).
int RunTables(HostDatabases& databases) {
  std::fputs(TablesListing(databases).c_str(), stdout);
  return EverythingServed(databases) ? 0 : 1;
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
  const std::int32_t count = server.ActionCount(action);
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
  // The module's scripts read where to write and whether to link pages when
  // their interpreter starts, with the modules.
  std::unique_ptr<PrivatePageFolder> pages;
  if ((options.command == "show" && !options.text) || options.command == "serve") {
    pages = std::make_unique<PrivatePageFolder>(PageFolder(options));
    setenv("VORN_OUTPUT_DIR", pages->Path().c_str(), 1);
  }
  // Pages link to the pages of the levels beside them, written by show as
  // served by serve.
  if (options.command == "serve" || options.command == "show") setenv("VORN_PAGE_LINKS", "1", 1);
  HostSession session;
  HostServer& server = session.Server();
  if (!options.configFile.empty()) server.LoadConfig(options.configFile);
  // The database side and the dialogs join the server before any module
  // hears of it: modules declare their databases while they start.
  ComPtr<HostDatabases> databases(NewObject<HostDatabases>(server.Config()));
  ContributeDatabases(*databases, server);
  ComPtr<HostDialogs> dialogs(NewObject<HostDialogs>());
  server.AddService(IQAVDialogs::IID, static_cast<IQAVDialogs*>(dialogs.get()));
  session.LoadFolder(options.moduleDir);
  session.StartModules();
  session.OpenDatabases(*databases);
  session.RetryRefusedTables(*databases, *dialogs);
  for (const String& error : session.StartErrors()) std::fprintf(stderr, "qavhost: %s\n", error.c_str());
  if (session.Modules().empty()) {
    std::fprintf(stderr, "qavhost: no module started from %s\n", options.moduleDir.c_str());
    return 1;
  }
  session.FireServerStarted();
  if (options.command == "show") return RunShow(session, *databases, options, pages.get());
  if (options.command == "serve") {
    const NotesReader reader(*databases);
    NotesSearchIndex search(reader.FileName(), HostCacheFolder());
    SayWhetherTheIndexIsSaved(search, options);
    return ServeNotes(reader, NotesModule(session, options), *pages, &search,
                      {reader.FileName(), options.moduleDir + "/plib"}, options.bind, options.port);
  }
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
