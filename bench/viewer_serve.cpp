// The viewer on the full-size notes database (scripts/make-fullsize-db):
// - a first request for a page from `qavhost serve` over HTTP, against the
//   module's showcode called directly in process, each for codes asked for
//   nowhere before (goal: at most 1.5 times);
// - 8 clients asking for pages the server has already made (its page
//   cache), against the same HTTP library serving the same pages as static
//   files, side by side (goal: at least half the throughput, that is at
//   most twice the time a page);
// - 8 clients fetching pages for 20 seconds (QAV_BENCH_SECONDS), with the
//   median and 99th percentile latency beside those of one client.
// Every page is checked to be its code's; any error or wrong page fails the
// run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <regex>
#include <sstream>
#include <thread>

#include "bench/ratio.h"
#include "host/host_session.h"
#include "host/notes/notes_viewer.h"
#include "interfaces/qav_tnved.h"
#include "platform/com/bstr.h"
#include "platform/rtl/text.h"

namespace fs = std::filesystem;

namespace {

std::atomic<long> failures = 0;

// A folder of the benchmark's own: the module folder over the full-size
// database, the page folders, the host's cache.
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "qav-bench-viewer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const fs::path work = pattern;
    const fs::path module = work / "module";
    fs::create_directories(module);
    fs::create_symlink(QAV_MODULE_DIR "/VornTNVED.so", module / "VornTNVED.so");
    fs::create_directory_symlink(QAV_MODULE_DIR "/plib", module / "plib");
    fs::create_symlink(QAV_FULLSIZE_DIR "/vorn.db3", module / "vorn.db3");
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    return work;
  }();
  return folder;
}

struct Code {
  std::string code;
  std::string name;
};

// Every `every`-th level of the full-size database whose code has `digits`
// digits, in the order of the nomenclature.
std::vector<Code> LevelsOf(int digits, int every) {
  std::vector<Code> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(QAV_FULLSIZE_DIR "/vorn.db3", &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT CODE, NAME FROM vorn_text WHERE LENGTH(CODE) = ? ORDER BY ID", -1, &statement, nullptr);
  sqlite3_bind_int(statement, 1, digits);
  int n = 0;
  while (sqlite3_step(statement) == SQLITE_ROW)
    if (n++ % every == 0)
      out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))});
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (out.empty()) std::abort();
  return out;
}

// Headings spread over the nomenclature, asked for again and again.
const std::vector<Code>& Codes() {
  static const std::vector<Code> codes = LevelsOf(4, 19);
  return codes;
}

// Subheadings, each asked for once by the first-request benchmarks; the
// next one to ask for, of the server and of the module directly.
const std::vector<Code>& FirstCodes() {
  static const std::vector<Code> codes = LevelsOf(6, 1);
  return codes;
}
std::size_t nextServed = 0, nextDirect = 0;

// The next code of FirstCodes() for `next`; false when they are used up.
bool NextFirst(std::size_t& next, Code& code) {
  if (next >= FirstCodes().size()) return false;
  code = FirstCodes()[next++];
  return true;
}

bool RightPage(const std::string& page, const Code& code) {
  const std::size_t heading = page.find("<h1>");
  return heading != std::string::npos && page.find(EscapeHtml(code.name), heading) < page.find("</h1>", heading);
}

// `qavhost serve` over the full-size module folder, on a free port, for the
// whole run.
class Server {
 public:
  Server() {
    const fs::path out = WorkFolder() / "serve.out";
    const std::string program = QAV_BIN_DIR "/qavhost";
    const std::string module = (WorkFolder() / "module").string(), pages = (WorkFolder() / "served").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("serve"),   const_cast<char*>("--port"),
                    const_cast<char*>("0"),             const_cast<char*>("--module"), const_cast<char*>(module.c_str()),
                    const_cast<char*>("--out"),         const_cast<char*>(pages.c_str()), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&files);
    for (int i = 0; i < 1200 && port_ == 0; ++i) {
      std::ifstream in(out);
      std::stringstream text;
      text << in.rdbuf();
      std::smatch match;
      const std::string s = text.str();
      if (std::regex_search(s, match, std::regex(R"(:(\d+)/)"))) port_ = std::stoi(match[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port_ == 0) std::abort();
  }
  ~Server() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

Server& TheServer() {
  static Server server;
  return server;
}

// Fetches a code's page; false (and counted) when it fails or is another's.
bool Fetch(httplib::Client& client, const Code& code) {
  const auto answer = client.Get(("/tnved-" + code.code + ".html").c_str());
  if (answer && answer->status == 200 && RightPage(answer->body, code)) return true;
  ++failures;
  return false;
}

void BM_FirstPageThroughServe(benchmark::State& state) {
  httplib::Client client("127.0.0.1", TheServer().Port());
  client.set_keep_alive(true);
  Code code;
  for (auto _ : state) {
    if (!NextFirst(nextServed, code)) {
      state.SkipWithError("no code left that was not asked for");
      break;
    }
    if (!Fetch(client, code)) state.SkipWithError("a wrong or failed page");
  }
}

// The pages of Codes() fetched from the server once (so that it has made
// them all), kept as files, and served by the HTTP library on its own as
// static files, as a web server would, on a free port.
class StaticPages {
 public:
  StaticPages() {
    const fs::path folder = WorkFolder() / "static";
    fs::create_directories(folder);
    httplib::Client client("127.0.0.1", TheServer().Port());
    for (const Code& code : Codes()) {
      const auto answer = client.Get(("/tnved-" + code.code + ".html").c_str());
      if (!answer || answer->status != 200 || !RightPage(answer->body, code)) std::abort();
      std::ofstream(folder / ("tnved-" + code.code + ".html"), std::ios::binary) << answer->body;
    }
    server_.set_mount_point("/", folder.string());
    server_.set_keep_alive_max_count(100);
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) std::abort();
    listening_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StaticPages() {
    server_.stop();
    listening_.join();
  }
  int Port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread listening_;
};

StaticPages& TheStaticPages() {
  static StaticPages pages;
  return pages;
}

// Each of 8 threads, a client of its own, asks for pages of Codes() from
// `port` in turn.
void FetchMadePages(benchmark::State& state, int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  std::size_t i = std::size_t(state.thread_index()) * 5;
  for (auto _ : state)
    if (!Fetch(client, Codes()[i++ % Codes().size()])) state.SkipWithError("a wrong or failed page");
}

void BM_MadePagesThroughServe(benchmark::State& state) {
  const int port = TheServer().Port();
  TheStaticPages();
  FetchMadePages(state, port);
}

void BM_StaticPages(benchmark::State& state) { FetchMadePages(state, TheStaticPages().Port()); }

HostSession* Session() {
  static HostSession* session = [] {
    const fs::path pages = WorkFolder() / "direct";
    // The same pages as the server's, links and all.
    setenv("VORN_OUTPUT_DIR", pages.c_str(), 1);
    setenv("VORN_PAGE_LINKS", "1", 1);
    auto* s = new HostSession;
    s->Server().SetEchoReports(false);
    s->LoadFolder((WorkFolder() / "module").string());
    s->StartModules();
    return s;
  }();
  return session;
}

void BM_ShowcodeDirect(benchmark::State& state) {
  ComPtr<IQAVVorn> vorn = Session()->Modules().at(0).Query<IQAVVorn>();
  Code code;
  for (auto _ : state) {
    if (!NextFirst(nextDirect, code)) {
      state.SkipWithError("no code left that was not asked for");
      break;
    }
    if (vorn->showcode(BStr(Utf8ToWide(code.code)).get()) != S_OK) state.SkipWithError("showcode failed");
  }
}

// `clients` threads fetch pages for the run's seconds; each request's
// latency is kept.
void BM_ConcurrentClients(benchmark::State& state) {
  const int clients = int(state.range(0));
  const char* configured = std::getenv("QAV_BENCH_SECONDS");
  const double seconds = configured ? std::atof(configured) : 20;
  const int port = TheServer().Port();
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> errors = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        for (std::size_t i = std::size_t(c) * 7; std::chrono::steady_clock::now() < end; ++i) {
          const auto start = std::chrono::steady_clock::now();
          if (!Fetch(client, Codes()[i % Codes().size()])) ++errors;
          latencies[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
      });
    for (std::thread& t : threads) t.join();
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    state.counters["requests"] = double(all.size());
    state.counters["errors"] = double(errors);
    state.counters["median_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_ms"] = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["pages_per_s"] = double(all.size()) / seconds;
    if (errors > 0) state.SkipWithError("wrong or failed pages");
  }
}

BENCHMARK(BM_ShowcodeDirect)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageThroughServe)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MadePagesThroughServe)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticPages)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcurrentClients)->Arg(1)->Arg(8)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const int unmet =
      qavbench::RunWithRatios(argc, argv, {{"BM_FirstPageThroughServe", "BM_ShowcodeDirect", 1.5},
                                           {"BM_MadePagesThroughServe", "BM_StaticPages", 2.0}});
  if (failures > 0) std::printf("%ld pages were wrong or failed: NOT met\n", long(failures));
  return unmet == 0 && failures == 0 ? 0 : 1;
}
