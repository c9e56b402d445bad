#include "host/notes_viewer.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <regex>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

constexpr const char* kStyle = R"(<style>
:root { color-scheme: light dark; --text: #1d232b; --muted: #5c6673; --back: #f7f6f2; --paper: #fff;
  --accent: #22577a; --line: #dcdfe3; }
@media (prefers-color-scheme: dark) { :root { --text: #e6e6e3; --muted: #a3abb5; --back: #16191d;
  --paper: #1e2227; --accent: #7fb3d5; --line: #343a42; } }
* { box-sizing: border-box; }
body { margin: 0; background: var(--back); color: var(--text);
  font: 17px/1.55 system-ui, "Noto Sans", "DejaVu Sans", sans-serif; }
main { max-width: 46rem; margin: 1.5rem auto 3rem; padding: 1.5rem 2rem; background: var(--paper);
  border: 1px solid var(--line); border-radius: 6px; }
h1 { font-size: 1.5rem; line-height: 1.25; margin: 0 0 1rem; }
a { color: var(--accent); }
a:focus-visible, summary:focus-visible, input:focus-visible, button:focus-visible {
  outline: 3px solid var(--accent); outline-offset: 2px; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 1.1rem; }
ul.tree { padding-left: 0; }
summary { cursor: pointer; padding: .15rem 0; }
.code { font-variant-numeric: tabular-nums; font-weight: 600; white-space: nowrap; margin-right: .4rem; }
.label { color: var(--muted); font-size: .85rem; font-weight: 600; margin-right: .4rem; }
.notice { padding: .7rem .9rem; border: 1px solid var(--line); border-radius: 4px; }
ol.results { padding-left: 1.4rem; }
ol.results li { margin: 0 0 .9rem; }
.snippet { margin: .2rem 0 0; color: var(--muted); font-size: .95rem; }
mark { background: #fde68a; color: #1d232b; }
@media (max-width: 40rem) { main { margin: 0; border: 0; border-radius: 0; padding: 1rem; } }
</style>
)";

// The bar over every page: the way back to the start and to a code.
constexpr const char* kBar = R"(<nav class="viewer-bar" aria-label="Навигация" style="display:flex;flex-wrap:wrap;gap:.5rem 1rem;align-items:center;padding:.5rem 1.25rem;font:15px/1.4 system-ui,sans-serif;border-bottom:1px solid #dcdfe3">
<a href="index.html" accesskey="h">Оглавление</a>
<form action="search" method="get" role="search" style="display:flex;gap:.4rem;margin:0">
<label for="viewer-words">Поиск</label>
<input id="viewer-words" name="q" type="search" size="18" required style="max-width:14rem"%WORDS%>
<button type="submit">Найти</button>
</form>
<form action="go" method="get" style="display:flex;gap:.4rem;margin:0">
<label for="viewer-code">Код</label>
<input id="viewer-code" name="code" inputmode="numeric" size="12" autocomplete="off" required style="max-width:9rem">
<button type="submit">Открыть</button>
</form>
</nav>
)";

// The bar, its search field holding `words` (the search page's).
String Bar(std::string_view words = {}) {
  String bar = kBar;
  bar.replace(bar.find("%WORDS%"), 7, words.empty() ? String() : " value=\"" + EscapeHtml(words) + "\"");
  return bar;
}

String Document(const String& title, const String& body, std::string_view words = {}) {
  return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         EscapeHtml(title) + "</title>\n" + kStyle + "</head>\n<body>\n" + Bar(words) + "<main>\n" + body + "</main>\n</body>\n</html>\n";
}

bool Open(const NotesLevel& level) { return level.kind == NotesLevel::kSection || level.kind == NotesLevel::kGroup; }

String Anchor(const NotesLevel& level) {
  return level.kind == NotesLevel::kSection ? " id=\"s" + EscapeHtml(level.section) + "\"" : "";
}

String Entry(const NotesLevel& level) {
  const String shown = "<span class=\"label\">" + EscapeHtml(level.Label()) + "</span>" + EscapeHtml(level.name);
  if (level.kind == NotesLevel::kSection) return shown;
  return "<a href=\"tnved-" + EscapeHtml(level.code) + ".html\">" + shown + "</a>";
}

// The tree as nested lists: sections and groups fold (keyboard: Tab to a
// summary, Enter or Space opens it), headings are links.
String Tree(const std::vector<NotesLevel>& outline) {
  String out = "<ul class=\"tree\">\n";
  std::vector<NotesLevel::Kind> open;
  for (const NotesLevel& level : outline) {
    while (!open.empty() && open.back() >= level.kind) {
      out += "</ul></details></li>\n";
      open.pop_back();
    }
    if (Open(level)) {
      out += "<li><details" + Anchor(level) + "><summary>" + Entry(level) + "</summary><ul>\n";
      open.push_back(level.kind);
    } else {
      out += "<li>" + Entry(level) + "</li>\n";
    }
  }
  for (; !open.empty(); open.pop_back()) out += "</ul></details></li>\n";
  return out + "</ul>\n";
}

// The marks the search index puts around matched words; the snippet is
// escaped as text and the marks become <mark> elements, always in pairs.
constexpr char kOpenMark[] = "\x01";
constexpr char kCloseMark[] = "\x02";

String MarkedSnippet(std::string_view snippet) {
  String out, run;
  bool open = false;
  for (char c : snippet) {
    if (c != kOpenMark[0] && c != kCloseMark[0]) {
      run += c;
      continue;
    }
    out += EscapeHtml(run);
    run.clear();
    if ((c == kOpenMark[0]) != open) {
      out += open ? "</mark>" : "<mark>";
      open = !open;
    }
  }
  return out + EscapeHtml(run) + (open ? "</mark>" : "");
}

String HitEntry(const NotesHit& hit) {
  NotesLevel level;
  level.section = hit.section;
  level.code = hit.code;
  level.kind = hit.code.empty() ? NotesLevel::kSection
               : hit.code.size() == 2 ? NotesLevel::kGroup
               : hit.code.size() == 4 ? NotesLevel::kHeading
                                      : NotesLevel::kSubheading;
  const String href = hit.code.empty() ? "index.html#s" + hit.section : "tnved-" + hit.code + ".html";
  return "<li><a href=\"" + EscapeHtml(href) + "\"><span class=\"label\">" + EscapeHtml(level.Label()) + "</span>" +
         EscapeHtml(hit.name) + "</a><p class=\"snippet\">" + MarkedSnippet(hit.snippet) + "</p></li>\n";
}

const std::regex kPagePath(R"(/tnved-(\d{2}|\d{4}|\d{6,10})\.html)");

}  // namespace

String EscapeHtml(std::string_view text) {
  String out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

bool IsNumericAddress(const String& address) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

bool IsLoopbackAddress(const String& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void Apartment::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) throw Exception("The viewer is stopping");
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void Apartment::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void Apartment::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  ready_.notify_all();
}

NotesViewer::NotesViewer(const NotesReader& reader, ComPtr<IQAVVorn> vorn, PrivatePageFolder& pages,
                           Apartment& apartment, NotesSearchIndex* search)
    : reader_(reader), vorn_(std::move(vorn)), pages_(pages), apartment_(apartment), search_(search) {}

String NotesViewer::CodePage(const String& digits) {
  String page = apartment_.Call([&] {
    if (FAILED(vorn_->showcode(BStr(Utf8ToWide(digits)).get()))) {
      const String why = TakeErrorMessage();
      throw Exception("Showing " + digits + " failed: " + (why.empty() ? String("no reason given") : why));
    }
    return pages_.TakePage();
  });
  const std::size_t body = page.find("<body>");
  if (body != String::npos) page.insert(body + 6, "\n" + Bar());
  return page;
}

ViewerResponse NotesViewer::NotFound(const String& message) {
  return {404, "text/html; charset=utf-8",
          Document("Не найдено", "<h1>Не найдено</h1>\n<p class=\"notice\">" + EscapeHtml(message) +
                                     "</p>\n<p><a href=\"index.html\">Оглавление</a></p>\n"),
          ""};
}

ViewerResponse NotesViewer::StartPage() {
  return {200, "text/html; charset=utf-8",
          Document("Пояснения к ТН ВЭД", "<h1>Пояснения к ТН ВЭД</h1>\n" + Tree(reader_.Outline())), ""};
}

ViewerResponse NotesViewer::Go(std::string_view code) {
  const std::optional<String> digits = NormalizeCode(code);
  if (!digits) return NotFound("«" + Printable(code) + "» не является кодом ТН ВЭД: код состоит из 2, 4 или от 6 до 10 цифр.");
  return {303, "text/plain; charset=utf-8", "", "tnved-" + *digits + ".html"};
}

ViewerResponse NotesViewer::Search(std::string_view words) {
  const String shown = EscapeHtml(Printable(words));
  String body = "<h1>Поиск" + (words.empty() ? String() : ": " + shown) + "</h1>\n";
  if (!search_) return {200, "text/html; charset=utf-8", Document("Поиск", body + "<p class=\"notice\">Поиск недоступен.</p>\n"), ""};
  const std::vector<NotesHit> hits = words.empty() ? std::vector<NotesHit>{}
                                                   : search_->Search(words, kViewerSearchLimit, kOpenMark, kCloseMark);
  if (words.empty()) body += "<p class=\"notice\">Введите слова в поле поиска.</p>\n";
  else if (hits.empty()) body += "<p class=\"notice\">По запросу «" + shown + "» ничего не найдено.</p>\n";
  else body += "<ol class=\"results\">\n";
  for (const NotesHit& hit : hits) body += HitEntry(hit);
  if (!hits.empty()) body += "</ol>\n";
  return {200, "text/html; charset=utf-8",
          Document(words.empty() ? String("Поиск") : "Поиск: " + Printable(words), body, words), ""};
}

ViewerResponse NotesViewer::Get(std::string_view path, std::string_view value) {
  if (path == "/" || path == "/index.html") return StartPage();
  if (path == "/go") return Go(value);
  if (path == "/search") return Search(value);
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(path.begin(), path.end(), match, kPagePath)) return NotFound("Такой страницы нет.");
  const String digits = match[1].str();
  if (!reader_.Path(digits)) return NotFound("Для кода " + FormatCode(digits) + " в базе пояснений нет записей.");
  return {200, "text/html; charset=utf-8", CodePage(digits), ""};
}

namespace {

// The headers every answer carries: nothing is loaded from elsewhere, and
// nothing is kept, since a page may change with the database.
void SetCommonHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; img-src data:; style-src 'unsafe-inline'; form-action 'self'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

// A server on the loopback address answers only requests addressed to it by
// that name, so that a web site cannot reach it under a name of its own.
bool HostAllowed(const httplib::Request& req, const String& address, int port) {
  if (!IsLoopbackAddress(address)) return true;
  const String host = req.get_header_value("Host");
  const String suffix = ":" + std::to_string(port);
  for (const String& name : {address, String("localhost"), String("[::1]"), String("127.0.0.1")})
    if (host == name + suffix || host == name) return true;
  return false;
}

}  // namespace

int ServeNotes(const NotesReader& reader, ComPtr<IQAVVorn> vorn, PrivatePageFolder& pages,
               NotesSearchIndex* search, const String& address, int port) {
  // The signals that end the server wait for a thread of their own; every
  // other thread, this one and the server's among them, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Apartment apartment;
  NotesViewer viewer(reader, std::move(vorn), pages, apartment, search);
  httplib::Server server;
  server.set_keep_alive_max_count(100);
  // Headers and body go out as separate writes; without this each answer
  // waits for the client's delayed acknowledgement (some 40 ms).
  server.set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, with which a second
  // server binds the same port and takes half of the first one's requests.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "qavhost: cannot listen at %s port %d: %s\n", address.c_str(), port, std::strerror(errno));
    return 1;
  }
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    SetCommonHeaders(res);
    if (!HostAllowed(req, address, bound)) {
      res.status = 421;
      res.set_content("This server answers only at " + address + "\n", "text/plain; charset=utf-8");
      return;
    }
    try {
      const char* parameter = req.path == "/go" ? "code" : "q";
      const ViewerResponse answer = viewer.Get(req.path, req.get_param_value(parameter));
      res.status = answer.status;
      if (!answer.location.empty()) res.set_header("Location", answer.location);
      res.set_content(answer.body, answer.contentType.c_str());
    } catch (const Exception& e) {
      std::fprintf(stderr, "qavhost: %s: %s\n", req.path.c_str(), e.Message().substr(0, e.Message().find('\n')).c_str());
      res.status = 500;
      res.set_content("The page could not be made: " + e.Message().substr(0, e.Message().find('\n')) + "\n",
                      "text/plain; charset=utf-8");
    }
  });
  const String shown = address.find(':') == String::npos ? address : "[" + address + "]";
  std::printf("Serving the notes at http://%s:%d/ (Ctrl+C stops)\n", shown.c_str(), bound);
  std::fflush(stdout);
  if (!IsLoopbackAddress(address))
    std::fprintf(stderr, "qavhost: serving at %s: whoever reaches this address can read the notes\n", address.c_str());

  std::atomic<bool> stopping = false, failed = false;
  std::thread listener([&] {
    if (!server.listen_after_bind() && !stopping) failed = true;
    apartment.Stop();
  });
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopping = true;
    server.stop();
    apartment.Stop();
  });
  apartment.Run();
  server.stop();
  listener.join();
  if (!stopping) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (failed) std::fprintf(stderr, "qavhost: serving at %s port %d stopped with an error\n", address.c_str(), bound);
  return failed ? 1 : 0;
}
