// The notes in a web browser: `qavhost serve`. A start page with the tree of
// sections, groups and headings (read by the host from the notes table),
// one page per code rendered by the module's own showcode, links between
// them, and word search (host/notes/notes_search.h) whose results link to their
// pages.
//
// Threads. HTTP requests are answered by the workers of host/notes/http_front.h,
// side by side; the host's reading of the notes is safe from any of them.
// A page already made is taken from the page cache (host/notes/page_cache.h) on
// the worker's thread. Module objects are
// apartment-threaded: every call on one comes from the thread that made
// it. So the pages of codes are asked of the module through a Apartment
// that runs on that thread, one call at a time, and each page is taken from
// the private page folder before the next call begins: a request always
// gets the page of its own code.
//
// What comes from the address bar only ever selects: a code is checked to
// be one (digits only) before anything is asked for it, and no name from a
// request is ever a file name or SQL text.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>

#include "host/notes/notes_pages.h"
#include "host/notes/page_cache.h"
#include "host/notes/notes_search.h"
#include "host/notes/notes_text.h"
#include "interfaces/qav_tnved.h"
#include "platform/rtl/text_types.h"

inline constexpr char kLoopbackAddress[] = "127.0.0.1";
inline constexpr int kDefaultViewerPort = 8765;

// Text for an HTML page, escaped as the module's pages escape it.
String EscapeHtml(std::string_view text);

// True for an IPv4 or IPv6 address written as numbers.
bool IsNumericAddress(const String& address);
bool IsLoopbackAddress(const String& address);

// Runs tasks handed to it from any thread on the one thread that calls Run.
class Apartment {
 public:
  // Runs `task` on the apartment's thread and waits for it; what it raises
  // is raised here. After Stop it raises Exception at once.
  template <class Task>
  auto Call(Task task) -> decltype(task()) {
    using Result = decltype(task());
    auto promised = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = promised->get_future();
    Post([promised] { (*promised)(); });
    return result.get();
  }
  // Runs the tasks as they come until Stop; then runs what is queued.
  void Run();
  void Stop();

 private:
  void Post(std::function<void()> task);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
};

// What the viewer answers to a request.
struct ViewerResponse {
  int status = 200;
  String contentType = "text/html; charset=utf-8";
  String body;
  String location;  // of a redirect
};

// The viewer's pages, apart from HTTP: tests and the server ask it alike.
class NotesViewer {
 public:
  // `vorn` is called only through `apartment`, once for each page that
  // `cache` does not hold; without `search` the search page says that there
  // is no search.
  NotesViewer(const NotesReader& reader, ComPtr<IQAVVorn> vorn, PrivatePageFolder& pages, Apartment& apartment,
              PageCache& cache, NotesSearchIndex* search);

  // The answer to GET of `path` (without the query) with the decoded
  // parameter `value` of the query's one parameter the path takes ("code"
  // of "/go" and "/codes", "q" of "/search" and of a code's page, whose
  // words the page marks), and for "/search" its "page" (the first when
  // empty or not a number).
  ViewerResponse Get(std::string_view path, std::string_view value, std::string_view page = {});

  // The page of a code, through the module; raises Exception when the
  // module fails.
  String CodePage(const String& digits);

 private:
  ViewerResponse StartPage();
  ViewerResponse Go(std::string_view code);
  ViewerResponse Search(std::string_view words, std::string_view page);
  // The code field's list: an <option> for each level under the digits.
  ViewerResponse Codes(std::string_view prefix);
  ViewerResponse NotFound(const String& message);

  const NotesReader& reader_;
  ComPtr<IQAVVorn> vorn_;
  PrivatePageFolder& pages_;
  Apartment& apartment_;
  PageCache& cache_;
  NotesSearchIndex* search_;
};

// The most results a page of search results shows.
inline constexpr int kViewerSearchLimit = 50;

// Serves the viewer over HTTP at `address`:`port` (0: a free port) until
// SIGINT or SIGTERM, running the module's calls on the calling thread (the
// one that made the module's objects). It answers GET and HEAD without a
// body and with one Host, the server's own on a loopback address, and
// refuses everything else before routing. Prints the address it serves at
// on standard output. Answers the exit code: 0, or 1 when it cannot listen.
// `pageSources` are the files and folders the module makes pages from
// besides itself (the notes database, the scripts' folder): pages are kept
// while they stay as they were.
int ServeNotes(const NotesReader& reader, ComPtr<IQAVVorn> vorn, PrivatePageFolder& pages,
               NotesSearchIndex* search, std::vector<String> pageSources, const String& address, int port);
