#include "host/notes/notes_viewer.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "host/notes/http_front.h"
#include "host/notes/stem_tokenizer.h"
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
a:focus-visible, summary:focus-visible, input:focus-visible, button:focus-visible {
  outline: 3px solid var(--accent); outline-offset: 2px; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 1.1rem; }
ul.tree { padding-left: 0; }
details:target::details-content { content-visibility: visible; }
details:target > summary { list-style-type: disclosure-open; }
summary { cursor: pointer; padding: .15rem 0; }
.code { font-variant-numeric: tabular-nums; font-weight: 600; white-space: nowrap; margin-right: .4rem; }
.label { color: var(--muted); font-size: .85rem; font-weight: 600; margin-right: .4rem; }
.notice { padding: .7rem .9rem; border: 1px solid var(--line); border-radius: 4px; }
ol.results { padding-left: 1.4rem; }
ol.results li { margin: 0 0 .9rem; }
.snippet { margin: .2rem 0 0; color: var(--muted); font-size: .95rem; }
@media (max-width: 40rem) { main { margin: 0; border: 0; border-radius: 0; padding: 1rem; } }
/* Folds and links of the tree large enough to tap. */
@media (max-width: 40rem), (pointer: coarse) {
  summary { min-height: 44px; padding: .55rem 0; }
  ul.tree li > a { display: inline-block; min-height: 44px; padding: .55rem 0; }
}
</style>
)";

// The bar's own style, on the viewer's pages and the module's alike: it
// takes the colours the page defines (light or dark), stays at the top of a
// long page, is left out of print, and its controls are large enough to
// tap; the page's links take the page's accent colour, and a page opened
// at an anchor shows it below the bar.
constexpr const char* kBarStyle = R"(<style>
nav.viewer-bar { position: sticky; top: 0; z-index: 10; display: flex; flex-wrap: wrap; gap: .5rem 1rem;
  align-items: center; padding: .5rem 1.25rem; font: 15px/1.4 system-ui, "Noto Sans", "DejaVu Sans", sans-serif;
  background: var(--paper, #fff); color: var(--text, #1d232b); border-bottom: 1px solid var(--line, #dcdfe3); }
nav.viewer-bar form { display: flex; gap: .4rem; margin: 0; align-items: center; }
#viewer-words { max-width: 14rem; }
#viewer-code { max-width: 9rem; }
a { color: var(--accent, #22577a); }
mark { background: #fde68a; color: #1d232b; }
:target { scroll-margin-top: 4rem; }
@media (max-width: 40rem), (pointer: coarse) {
  nav.viewer-bar a, nav.viewer-bar input, nav.viewer-bar button { min-height: 44px; }
  nav.viewer-bar a { display: inline-flex; align-items: center; }
  :target { scroll-margin-top: 11rem; }
}
@media print { nav.viewer-bar { display: none; } }
</style>
)";

// The bar over every page: the way back to the start and to a code.
constexpr const char* kBar = R"(<nav class="viewer-bar" aria-label="Навигация">
<a href="index.html" accesskey="h">Оглавление</a>
<form action="search" method="get" role="search">
<label for="viewer-words">Поиск</label>
<input id="viewer-words" name="q" type="search" size="18" required%WORDS%>
<button type="submit">Найти</button>
</form>
<form action="go" method="get">
<label for="viewer-code">Код</label>
<input id="viewer-code" name="code" inputmode="numeric" size="12" autocomplete="off" required list="viewer-codes">
<datalist id="viewer-codes"></datalist>
<button type="submit">Открыть</button>
</form>
<script src="viewer.js" defer></script>
</nav>
)";

// The bar's script, an addition (every page works without it): the code
// field lists the levels under the digits typed, as they are typed, from
// /codes, whose options the server escapes.
constexpr const char* kScript = R"(// The code field lists the levels under what is typed.
(function () {
  var field = document.getElementById("viewer-code");
  var list = document.getElementById("viewer-codes");
  if (!field || !list || !window.fetch) return;
  var asked = "";
  field.addEventListener("input", function () {
    var digits = field.value.replace(/[\s.]/g, "");
    if (!/^\d{1,9}$/.test(digits)) digits = "";
    if (digits === asked) return;
    asked = digits;
    if (!digits) { list.innerHTML = ""; return; }
    fetch("codes?code=" + digits).then(function (answer) { return answer.ok ? answer.text() : ""; })
      .then(function (options) { if (asked === digits) list.innerHTML = options; })
      .catch(function () {});
  });
})();
)";

// How many levels the code field lists.
constexpr std::size_t kListedCodes = 20;

// What a page of the module must allow beyond its own policy for the bar's
// script to run and ask for codes.
constexpr char kScriptPolicy[] = "; script-src 'self'; connect-src 'self'";

// The bar, its search field holding `words` (the search page's).
String Bar(std::string_view words = {}) {
  String bar = kBar;
  bar.replace(bar.find("%WORDS%"), 7, words.empty() ? String() : " value=\"" + EscapeHtml(words) + "\"");
  return bar;
}

String Document(const String& title, const String& body, std::string_view words = {}) {
  return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         EscapeHtml(title) + "</title>\n" + kStyle + kBarStyle + "</head>\n<body>\n" + Bar(words) + "<main>\n" + body + "</main>\n</body>\n</html>\n";
}

bool Open(const NotesLevel& level) { return level.kind == NotesLevel::kSection || level.kind == NotesLevel::kGroup; }

String Anchor(const NotesLevel& level) {
  return level.kind == NotesLevel::kSection ? " id=\"s" + EscapeHtml(level.section) + "\"" : "";
}

String PageHref(const NotesLevel& level) { return "tnved-" + EscapeHtml(level.PageCode()) + ".html"; }

String Entry(const NotesLevel& level) {
  const String shown = "<span class=\"label\">" + EscapeHtml(level.Label()) + "</span>" + EscapeHtml(level.name);
  if (level.kind == NotesLevel::kSection) return shown;
  return "<a href=\"" + PageHref(level) + "\">" + shown + "</a>";
}

// The tree as nested lists: sections and groups fold (keyboard: Tab to a
// summary, Enter or Space opens it), headings are links; a section's fold
// opens with a link to the section's own page. The start page reached at a
// section's anchor ("index.html#s01") shows that section's fold open (the
// style's details:target).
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
      if (level.kind == NotesLevel::kSection)
        out += "<li><a class=\"notes\" href=\"" + PageHref(level) + "\">Пояснения к разделу " +
               EscapeHtml(SectionNumeral(level.section)) + "</a></li>\n";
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

// Text as a value of a URL's query: every byte but the unreserved ones
// %-encoded.
String QueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  String out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A result links to its page; one found by words (it has a passage) with
// the words, which the page marks, opening at the first mark.
String HitEntry(const NotesHit& hit, std::string_view words) {
  const NotesLevel level = LevelOf(hit.section, hit.code);
  const String href = PageHref(level) + (hit.snippet.empty() ? String() : "?q=" + QueryValue(words) + "#found");
  return "<li><a href=\"" + href + "\"><span class=\"label\">" + EscapeHtml(level.Label()) + "</span>" +
         EscapeHtml(hit.name) + "</a><p class=\"snippet\">" + MarkedSnippet(hit.snippet) + "</p></li>\n";
}

// The words of `text` whose terms are among `terms` in <mark>, the first
// mark of the page (`first`) with the id "found". A word right after "&"
// or "&#" is a character reference's name and stays as it is.
String MarkText(std::string_view text, const std::set<String>& terms, bool& first) {
  String out;
  std::size_t copied = 0;
  for (const StemmedWord& word : StemWords(text)) {
    if (!terms.count(word.term)) continue;
    if (word.begin > 0 && (text[word.begin - 1] == '&' || (text[word.begin - 1] == '#' && word.begin > 1 && text[word.begin - 2] == '&')))
      continue;
    out.append(text.substr(copied, word.begin - copied));
    out += first ? "<mark id=\"found\">" : "<mark>";
    out.append(text.substr(word.begin, word.end - word.begin));
    out += "</mark>";
    copied = word.end;
    first = false;
  }
  out.append(text.substr(copied));
  return out;
}

// The page with each of `words`, in any of its forms, marked in the text of
// its <main>, never inside a tag.
String MarkFound(const String& page, std::string_view words) {
  // Every reading of the query (as typed, in the other keyboard layout,
  // transliterated), so that the page marks what the search matched.
  std::set<String> terms;
  for (const String& reading : QueryReadings(words))
    for (const StemmedWord& word : StemWords(reading)) terms.insert(word.term);
  const std::size_t begin = page.find("<main");
  const std::size_t end = page.rfind("</main>");
  if (terms.empty() || begin == String::npos || end == String::npos || end < begin) return page;
  String out = page.substr(0, begin);
  bool first = true;
  for (std::size_t at = begin; at < end;) {
    if (page[at] == '<') {
      const std::size_t close = page.find('>', at);
      if (close == String::npos || close >= end) {
        out.append(page, at, end - at);
        break;
      }
      out.append(page, at, close + 1 - at);
      at = close + 1;
      continue;
    }
    const std::size_t next = std::min(page.find('<', at), end);
    out += MarkText(std::string_view(page).substr(at, next - at), terms, first);
    at = next;
  }
  return out + page.substr(end);
}

const std::regex kPagePath(R"(/tnved-(\d{2}|\d{4}|\d{6,10}|s\d{2})\.html)");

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
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  // An IPv4-mapped address (::ffff:127.0.0.1) is the IPv4 address it maps.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  return IN6_IS_ADDR_LOOPBACK(&v6);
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
                         Apartment& apartment, PageCache& cache, NotesSearchIndex* search)
    : reader_(reader), vorn_(std::move(vorn)), pages_(pages), apartment_(apartment), cache_(cache), search_(search) {}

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
  const std::size_t head = page.find("</head>");
  if (head != String::npos) page.insert(head, kBarStyle);
  static constexpr std::string_view kPolicy = "http-equiv=\"Content-Security-Policy\" content=\"";
  const std::size_t policy = page.find(kPolicy);
  const std::size_t policyEnd = policy == String::npos ? String::npos : page.find('"', policy + kPolicy.size());
  if (policyEnd != String::npos) page.insert(policyEnd, kScriptPolicy);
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

namespace {

// The number of a page of results: 1 unless `page` is a number from 1 on.
std::int64_t PageNumber(std::string_view page) {
  std::int64_t number = 0;
  for (char c : page) {
    if (c < '0' || c > '9' || number > 1000000) return 1;
    number = number * 10 + (c - '0');
  }
  return number < 1 ? 1 : number;
}

// The number of the first result of a page.
std::int64_t FirstOnPage(std::int64_t page) { return (page - 1) * kViewerSearchLimit + 1; }

// How many matched, and which of them the page shows.
String ResultsCount(std::int64_t page, std::int64_t shown, std::int64_t total) {
  const std::int64_t first = FirstOnPage(page);
  return "<p class=\"count\">Найдено: " + std::to_string(total) +
         (total > shown ? ". Показаны " + std::to_string(first) + "–" + std::to_string(first + shown - 1) : String()) +
         ".</p>\n";
}

// The links to the pages of results before and after this one.
String ResultsPages(std::string_view words, std::int64_t page, std::int64_t shown, std::int64_t total) {
  const String href = "search?q=" + QueryValue(words) + "&amp;page=";
  String links;
  if (page > 1) links += "<a rel=\"prev\" href=\"" + href + std::to_string(page - 1) + "\">назад</a>\n";
  if (FirstOnPage(page) - 1 + shown < total)
    links += "<a rel=\"next\" href=\"" + href + std::to_string(page + 1) + "\">далее</a>\n";
  return links.empty() ? links : "<nav class=\"pages\" aria-label=\"Страницы результатов\">\n" + links + "</nav>\n";
}

}  // namespace

ViewerResponse NotesViewer::Search(std::string_view words, std::string_view pageText) {
  // A code opens its page.
  if (const std::optional<String> digits = NormalizeCode(words); digits && reader_.Path(*digits))
    return {303, "text/plain; charset=utf-8", "", "tnved-" + *digits + ".html"};
  const String shown = EscapeHtml(Printable(words));
  String body = "<h1>Поиск" + (words.empty() ? String() : ": " + shown) + "</h1>\n";
  if (!search_) return {200, "text/html; charset=utf-8", Document("Поиск", body + "<p class=\"notice\">Поиск недоступен.</p>\n"), ""};
  const std::int64_t page = PageNumber(pageText);
  const NotesSearchPage found =
      words.empty() ? NotesSearchPage{}
                    : search_->Find(words, FirstOnPage(page) - 1, kViewerSearchLimit, kOpenMark, kCloseMark);
  const std::vector<NotesHit>& hits = found.hits;
  if (words.empty()) body += "<p class=\"notice\">Введите слова в поле поиска.</p>\n";
  else if (found.total == 0)
    body += "<p class=\"notice\">По запросу «" + shown + "» ничего не найдено" +
            (found.unknownWords && found.suggestion.empty() ? String(": таких слов в пояснениях нет") : String()) +
            ".</p>\n" +
            (found.suggestion.empty()
                 ? String()
                 : "<p class=\"suggestion\">Возможно, вы искали: <a href=\"search?q=" + QueryValue(found.suggestion) +
                       "\">" + EscapeHtml(found.suggestion) + "</a></p>\n");
  else if (hits.empty())
    body += "<p class=\"notice\">Найдено: " + std::to_string(found.total) +
            "; на этой странице результатов нет. <a href=\"search?q=" + QueryValue(words) +
            "\">К первой странице</a></p>\n";
  else
    body += ResultsCount(page, std::int64_t(hits.size()), found.total) + "<ol class=\"results\"" +
            (page > 1 ? " start=\"" + std::to_string(FirstOnPage(page)) + "\"" : String()) + ">\n";
  for (const NotesHit& hit : hits) body += HitEntry(hit, words);
  if (!hits.empty()) body += "</ol>\n" + ResultsPages(words, page, std::int64_t(hits.size()), found.total);
  return {200, "text/html; charset=utf-8",
          Document(words.empty() ? String("Поиск") : "Поиск: " + Printable(words), body, words), ""};
}

ViewerResponse NotesViewer::Get(std::string_view path, std::string_view value, std::string_view page) {
  if (path == "/" || path == "/index.html") return StartPage();
  if (path == "/go") return Go(value);
  if (path == "/search") return Search(value, page);
  if (path == "/codes") return Codes(value);
  if (path == "/viewer.js") return {200, "text/javascript; charset=utf-8", kScript, ""};
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(path.begin(), path.end(), match, kPagePath)) return NotFound("Такой страницы нет.");
  const String digits = match[1].str();
  // A code without notes has no page to keep: the cache keeps no empty one.
  const PageCache::Page made = cache_.Get(digits, [&] { return reader_.Path(digits) ? CodePage(digits) : String(); });
  if (made->empty()) return NotFound("Для кода " + FormatCode(digits) + " в базе пояснений нет записей.");
  return {200, "text/html; charset=utf-8", value.empty() ? *made : MarkFound(*made, value), ""};
}

ViewerResponse NotesViewer::Codes(std::string_view prefix) {
  String options;
  const bool digits = !prefix.empty() && prefix.size() < 10 && prefix.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits)
    for (const NotesLevel& level : reader_.Below(prefix, kListedCodes))
      options += "<option value=\"" + EscapeHtml(FormatCode(level.code)) + "\">" + EscapeHtml(level.Label()) + " — " +
                 EscapeHtml(level.name) + "</option>\n";
  return {200, "text/html; charset=utf-8", options, ""};
}

namespace {

// The headers every answer carries, the HTTP library's own refusals among
// them: nothing is loaded from elsewhere, and nothing is kept, since a page
// may change with the database.
httplib::Headers CommonHeaders() {
  return {{"Content-Security-Policy", "default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'self'; connect-src 'self'; form-action 'self'"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

// An address as it stands in a URL: an IPv6 one in brackets.
String UrlHost(const String& address) { return address.find(':') == String::npos ? address : "[" + address + "]"; }

// A server on the loopback address answers only requests addressed to it by
// that name, so that a web site cannot reach it under a name of its own.
bool HostAllowed(const String& host, const String& address, int port) {
  if (!IsLoopbackAddress(address)) return true;
  const String suffix = ":" + std::to_string(port);
  for (const String& name : {UrlHost(address), String("localhost"), String("[::1]"), String("127.0.0.1")})
    if (host == name + suffix || host == name) return true;
  return false;
}

// The length a request declares for its body, 0 when it declares none; -1
// when the declaration is not one number.
long long DeclaredLength(const httplib::Request& req) {
  const std::size_t count = req.get_header_value_count("Content-Length");
  if (count == 0) return 0;
  const String text = req.get_header_value("Content-Length");
  long long length = -1;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (count > 1 || text.empty() || failure != std::errc() || end != text.data() + text.size() || length < 0) return -1;
  return length;
}

struct Refusal {
  int status;
  String message;
};

// Why a request is refused before it is routed, before any of its body is
// read; nothing when it goes on. The viewer only reads: GET and HEAD, with
// no body. A body beyond the server's limit, declared by its length, goes
// on to meet the HTTP library's own limit (its 413) on any method whose
// body the library reads; every refusal ends the connection.
std::optional<Refusal> Refuse(const httplib::Request& req, const String& address, int port, std::size_t bodyLimit) {
  const std::size_t hosts = req.get_header_value_count("Host");
  if (hosts > 1 || (hosts == 0 && req.version == "HTTP/1.1"))
    return Refusal{400, "A request names its Host once"};
  if (!HostAllowed(req.get_header_value("Host"), address, port))
    return Refusal{421, "This server answers only at " + address};
  const bool chunked = req.has_header("Transfer-Encoding");
  const long long length = DeclaredLength(req);
  if (req.method == "GET" || req.method == "HEAD") {
    if (chunked || length != 0) return Refusal{400, "A " + req.method + " request carries no body"};
    return std::nullopt;
  }
  const bool libraryReads = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  if (libraryReads && !chunked && length > 0 && std::size_t(length) > bodyLimit) return std::nullopt;
  return Refusal{405, "This server answers GET and HEAD only"};
}

}  // namespace

int ServeNotes(const NotesReader& reader, ComPtr<IQAVVorn> vorn, PrivatePageFolder& pages,
               NotesSearchIndex* search, std::vector<String> pageSources, const String& address, int port) {
  // The signals that end the server wait for a thread of their own; every
  // other thread, this one and the server's among them, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Apartment apartment;
  PageCache cache(std::move(pageSources));
  NotesViewer viewer(reader, std::move(vorn), pages, apartment, cache, search);
  HttpLimits limits;
  // Pages wait for the module's one thread, searches take a core each.
  limits.workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16);
  HttpFront server(limits);
  const int bound = server.Listen(address, port);
  if (bound <= 0) {
    std::fprintf(stderr, "qavhost: cannot listen at %s port %d: %s\n", address.c_str(), port, std::strerror(errno));
    return 1;
  }
  server.set_default_headers(CommonHeaders());
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::optional<Refusal> refusal = Refuse(req, address, bound, limits.bodyBytes);
    if (!refusal) return HttpFront::HandlerResponse::Unhandled;
    res.status = refusal->status;
    if (refusal->status == 405) res.set_header("Allow", "GET, HEAD");
    res.set_content(refusal->message + "\n", "text/plain; charset=utf-8");
    return HttpFront::HandlerResponse::Handled;
  });
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    try {
      const char* parameter = req.path == "/go" || req.path == "/codes" ? "code" : "q";
      const ViewerResponse answer = viewer.Get(req.path, req.get_param_value(parameter), req.get_param_value("page"));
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
  std::printf("Serving the notes at http://%s:%d/ (Ctrl+C stops)\n", UrlHost(address).c_str(), bound);
  std::fflush(stdout);
  if (!IsLoopbackAddress(address))
    std::fprintf(stderr, "qavhost: serving at %s: whoever reaches this address can read the notes\n", address.c_str());

  std::atomic<bool> stopping = false, failed = false;
  std::thread front([&] {
    if (!server.Run() && !stopping) failed = true;
    apartment.Stop();
  });
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopping = true;
    server.Stop();
  });
  // The module's calls run here until the server has stopped: its workers
  // finish the requests they hold, pages among them, before it does.
  apartment.Run();
  server.Stop();
  front.join();
  if (!stopping) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (failed) std::fprintf(stderr, "qavhost: serving at %s port %d stopped with an error\n", address.c_str(), bound);
  return failed ? 1 : 0;
}
