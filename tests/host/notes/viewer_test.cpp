// The notes in a browser, apart from the browser: the viewer's pages asked
// from many threads at once while the module's calls run on the thread that
// made it, what the address bar may and may not reach, and `qavhost serve`
// over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "host/host_session.h"
#include "host/notes/notes_viewer.h"
#include "platform/rtl/exceptions.h"
#include "interfaces/qav_tnved.h"
#include "tests/host/notes/run_host.h"

namespace fs = std::filesystem;

namespace {

const std::string kModuleDir = QAV_MODULE_DIR;

// The text of the first <h1> of a page, markup removed.
std::string Heading(const std::string& page) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex("<h1>([^]*?)</h1>"))) return "";
  return std::regex_replace(match[1].str(), std::regex("<[^>]*>"), "");
}

// A session of the built module, and a viewer over it whose module calls
// run where the test runs the apartment. One for all the tests: the scripts'
// interpreter reads where to write once, when it starts.
struct ViewerSession {
  ViewerSession() {
    pages = std::make_unique<PrivatePageFolder>((folder.Path() / "pages").string());
    setenv("VORN_OUTPUT_DIR", pages->Path().c_str(), 1);
    setenv("VORN_PAGE_LINKS", "1", 1);
    session.Server().SetEchoReports(false);
    databases = NewObject<HostDatabases>(session.Server().Config());
    ContributeDatabases(*databases, session.Server());
    session.LoadFolder(kModuleDir);
    session.StartModules();
    session.OpenDatabases(*databases);
    reader = std::make_unique<NotesReader>(*databases);
    vorn = session.Modules().at(0).Query<IQAVVorn>();
    search = std::make_unique<NotesSearchIndex>(reader->FileName(), (folder.Path() / "index").string());
  }
  ScratchDir folder;
  std::unique_ptr<PrivatePageFolder> pages;
  HostSession session;
  ComPtr<HostDatabases> databases;
  std::unique_ptr<NotesReader> reader;
  ComPtr<IQAVVorn> vorn;
  std::unique_ptr<NotesSearchIndex> search;
};

class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared_ = new ViewerSession; }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    reader_ = shared_->reader.get();
    pages_ = shared_->pages.get();
    cache_ = std::make_unique<PageCache>(std::vector<String>{reader_->FileName(), kModuleDir + "/plib"});
    viewer_ = std::make_unique<NotesViewer>(*reader_, shared_->vorn, *pages_, apartment_, *cache_, shared_->search.get());
  }

  // Runs `clients` on threads of their own while this thread serves the
  // module's calls, until every client is done.
  void WithClients(int count, const std::function<void(int)>& client) {
    std::atomic<int> running = count;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&, i] {
        client(i);
        if (--running == 0) apartment_.Stop();
      });
    apartment_.Run();
    for (std::thread& t : threads) t.join();
  }

  static inline ViewerSession* shared_ = nullptr;
  const NotesReader* reader_ = nullptr;
  PrivatePageFolder* pages_ = nullptr;
  Apartment apartment_;
  std::unique_ptr<PageCache> cache_;
  std::unique_ptr<NotesViewer> viewer_;
};

}  // namespace

TEST_F(ViewerTest, ConcurrentRequestsEachGetThePageOfTheirOwnCode) {
  const std::vector<std::string> codes = {"01", "0101", "010121", "0102", "0103", "0104", "0105", "0106",
                                          "02", "0201", "0901", "090111", "1001", "100119", "15", "1512"};
  std::vector<std::string> names;
  for (const std::string& code : codes) names.push_back((*reader_->Path(code)).back().name);
  std::atomic<int> wrong = 0, right = 0;
  WithClients(8, [&](int client) {
    for (int round = 0; round < 6; ++round) {
      const std::size_t k = std::size_t(client * 7 + round * 3) % codes.size();
      const ViewerResponse answer = viewer_->Get("/tnved-" + codes[k] + ".html", "");
      if (answer.status == 200 && Heading(answer.body).find(names[k]) != std::string::npos) ++right;
      else ++wrong;
    }
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(right, 48);
  // The pages were taken from the private folder as they came.
  EXPECT_TRUE(fs::is_empty(pages_->Path()));
}

TEST_F(ViewerTest, TheStartPageHoldsTheTreeAndPagesLinkAlongThePath) {
  WithClients(1, [&](int) {
    const ViewerResponse start = viewer_->Get("/", "");
    EXPECT_EQ(start.status, 200);
    for (const char* part : {"<details id=\"s01\"><summary>", "href=\"tnved-01.html\"", "href=\"tnved-0101.html\"",
                             "href=\"tnved-1512.html\""})
      EXPECT_NE(start.body.find(part), std::string::npos) << part;
    EXPECT_EQ(viewer_->Get("/index.html", "").body, start.body);

    const ViewerResponse page = viewer_->Get("/tnved-0101.html", "");
    EXPECT_EQ(page.status, 200);
    for (const char* link : {"href=\"index.html\"", "href=\"tnved-s01.html\"", "href=\"tnved-01.html\"",
                             "href=\"tnved-010121.html\"", "href=\"tnved-02.html\""})
      EXPECT_NE(page.body.find(link), std::string::npos) << link;

    const ViewerResponse go = viewer_->Get("/go", "0101 21");
    EXPECT_EQ(go.status, 303);
    EXPECT_EQ(go.location, "tnved-010121.html");

    // A section's page: from its fold on the start page, the code field and
    // the path of the pages below it.
    EXPECT_NE(start.body.find("<li><a class=\"notes\" href=\"tnved-s01.html\">Пояснения к разделу I</a></li>"),
              std::string::npos);
    const ViewerResponse section = viewer_->Get("/tnved-s01.html", "");
    EXPECT_EQ(section.status, 200);
    EXPECT_EQ(Heading(section.body), "Раздел I" + reader_->Path("s01")->back().name);
    EXPECT_NE(section.body.find("href=\"tnved-02.html\""), std::string::npos);
    EXPECT_EQ(viewer_->Get("/go", "S1").location, "tnved-s01.html");
    EXPECT_EQ(viewer_->Get("/tnved-s99.html", "").status, 404);
    const ViewerResponse found = viewer_->Get("/search", reader_->Path("s01")->back().name);
    EXPECT_TRUE(std::regex_search(
        found.body, std::regex(R"(<li><a href="tnved-s01\.html\?q=[%0-9A-Za-z._~-]+#found"><span class="label">Раздел I</span>)")))
        << found.body;
  });
}

TEST_F(ViewerTest, TheAddressBarReachesNoFileAndNoSql) {
  const std::string database = kModuleDir + "/vorn.db3";
  const std::string before = ReadWholeFile(database);
  // Each is asked as a path, and as the code of /go.
  const std::vector<std::string> hostile = {
      "/tnved-../../etc/passwd.html", "/../vorn.db3",          "/vorn.db3",
      "/tnved-0101.html/..",          "/tnved-0101.html%00",   std::string("/tnved-0101.html\0", 17),
      "/tnved-0101.HTML",             "/tnved-abcd.html",      "/tnved-9999.html",
      "/plib/vorntnved/vorn.py",      "/tnved-0101'--.html",   "/tnved-123.html",
      "/index.html/../../etc/passwd", "//etc/passwd",          "/tnved-01012100001.html",
  };
  const std::vector<std::string> codes = {"0101' OR '1'='1", "0101; DROP TABLE vorn_text", "../0101", "%30%31",
                                          "0101/..", std::string("01\0", 3) + "01"};
  WithClients(1, [&](int) {
    for (const std::string& path : hostile) {
      const ViewerResponse answer = viewer_->Get(path, "");
      EXPECT_EQ(answer.status, 404) << path;
      EXPECT_EQ(answer.body.find("root:"), std::string::npos);
      EXPECT_EQ(answer.body.find("SQLite format"), std::string::npos);
    }
    for (const std::string& code : codes) EXPECT_EQ(viewer_->Get("/go", code).status, 404) << code;
  });
  EXPECT_EQ(ReadWholeFile(database), before);
  // Nothing was written beside the page folder.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(pages_->Target())) entries += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(ViewerTest, SearchLinksItsResultsAndTakesAnyTextAsWords) {
  WithClients(1, [&](int) {
    const ViewerResponse found = viewer_->Get("/search", "лошадей");
    EXPECT_EQ(found.status, 200);
    const std::size_t results = found.body.find("<ol class=\"results\">");
    ASSERT_NE(results, std::string::npos) << found.body;
    // Results in the index's order, each linking to its page.
    const NotesHit best = shared_->search->Search("лошадей", 1).at(0);
    EXPECT_EQ(found.body.find("<li><a href=\"tnved-" + best.code + ".html?q=", results), found.body.find("<li>", results));
    EXPECT_NE(found.body.find("<li><a href=\"tnved-0101.html?q=", results), std::string::npos);
    EXPECT_NE(found.body.find("<mark>", results), std::string::npos);
    EXPECT_EQ(std::regex_search(found.body, std::regex("<mark>[^<]*<mark>")), false);

    EXPECT_NE(found.body.find("value=\"лошадей\""), std::string::npos);
    // How many matched; all of them on one page, so no way on.
    const std::int64_t total = shared_->search->Find("лошадей", 0, 1000).total;
    EXPECT_NE(found.body.find("<p class=\"count\">Найдено: " + std::to_string(total) + ".</p>"), std::string::npos);
    EXPECT_EQ(found.body.find("далее"), std::string::npos);
    const ViewerResponse past = viewer_->Get("/search", "лошадей", "2");
    EXPECT_NE(past.body.find("Найдено: " + std::to_string(total) + "; на этой странице результатов нет."),
              std::string::npos);
    EXPECT_EQ(viewer_->Get("/search", "лошадей", "x1").body, found.body);

    // A code opens its page; the start of one lists the levels under it first.
    for (const char* code : {"0101", "01.01", "0101 21"}) {
      const ViewerResponse opened = viewer_->Get("/search", code);
      EXPECT_EQ(opened.status, 303) << code;
      EXPECT_EQ(opened.location, "tnved-" + *NormalizeCode(code) + ".html");
    }
    const ViewerResponse prefix = viewer_->Get("/search", "0101 2");
    EXPECT_EQ(prefix.status, 200);
    const std::size_t first = prefix.body.find("<li><a href=\"tnved-010121.html\">");
    EXPECT_NE(first, std::string::npos) << prefix.body;
    EXPECT_EQ(first, prefix.body.find("<li>", prefix.body.find("<ol class=\"results\">")));
    EXPECT_LT(first, prefix.body.find("<li><a href=\"tnved-010129.html\">"));
    const ViewerResponse none = viewer_->Get("/search", "звездолёт");
    EXPECT_EQ(none.status, 200);
    EXPECT_NE(none.body.find("ничего не найдено"), std::string::npos);
    EXPECT_NE(none.body.find("ничего не найдено: таких слов в пояснениях нет."), std::string::npos);
    EXPECT_EQ(none.body.find("Возможно"), std::string::npos);
    const ViewerResponse misspelt = viewer_->Get("/search", "лошали");
    EXPECT_NE(misspelt.body.find("<p class=\"suggestion\">Возможно, вы искали: <a href=\"search?q=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D0%B8\">лошади</a></p>"),
              std::string::npos)
        << misspelt.body;
    EXPECT_NE(viewer_->Get("/search", "kjiflb").body.find("<li><a href=\"tnved-0101.html?q=kjiflb#found\">"), std::string::npos);
    // The page of a result found through another reading marks the words it matched.
    EXPECT_NE(viewer_->Get("/tnved-0101.html", "kjiflb").body.find("<mark id=\"found\">"), std::string::npos);
    // What the user types is words, never query syntax or markup.
    for (const std::string& words : std::vector<std::string>{"\"", "*", "лошад*", "NEAR(лошади", "name:лошади", "') OR 1=1 --",
                                    "<script>alert(1)</script>", "лошади\x01", std::string("\0", 1)}) {
      const ViewerResponse answer = viewer_->Get("/search", words);
      EXPECT_EQ(answer.status, 200) << words;
      EXPECT_EQ(answer.body.find("<script>"), std::string::npos) << words;
      EXPECT_EQ(answer.body.find("alert(1)</"), std::string::npos) << words;
    }
  });
}

TEST_F(ViewerTest, AResultOpensItsPageWithTheWordsMarked) {
  WithClients(1, [&](int) {
    const ViewerResponse found = viewer_->Get("/search", "лошадей");
    // "лошадей" as a URL's query value, and the page opened at the first mark.
    EXPECT_NE(found.body.find("href=\"tnved-0101.html?q=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D0%B5%D0%B9#found\""),
              std::string::npos);
    const ViewerResponse page = viewer_->Get("/tnved-0101.html", "лошадей");
    ASSERT_EQ(page.status, 200);
    const std::size_t main = page.body.find("<main");
    ASSERT_NE(main, std::string::npos);
    // Every form of the word, in the heading first; nothing outside <main>
    // (the bar, the title) and nothing inside a tag.
    EXPECT_NE(page.body.find("<h1>", main), std::string::npos);
    const std::size_t first = page.body.find("<mark id=\"found\">");
    EXPECT_GT(first, main);
    EXPECT_LT(first, page.body.find("</h1>", main));
    EXPECT_EQ(page.body.find("<mark id=\"found\">", first + 1), std::string::npos);
    EXPECT_EQ(page.body.find("<mark"), first);
    std::smatch marked;
    std::string rest = page.body;
    std::size_t marks = 0;
    while (std::regex_search(rest, marked, std::regex("<mark[^>]*>([^<]*)</mark>"))) {
      EXPECT_TRUE(marked[1] == "Лошади" || marked[1] == "лошади" || marked[1] == "лошадей" || marked[1] == "лошадь" ||
                  marked[1] == "лошадям" || marked[1] == "лошадьми" || marked[1] == "лошадях" || marked[1] == "лошадью")
          << marked[1];
      ++marks;
      rest = marked.suffix();
    }
    EXPECT_GE(marks, 3u);
    EXPECT_FALSE(std::regex_search(page.body, std::regex("<[^>]*<mark")));
    // A page without words is the page as it is; words of markup mark nothing.
    const ViewerResponse plain = viewer_->Get("/tnved-0101.html", "");
    EXPECT_EQ(plain.body.find("<mark"), std::string::npos);
    const ViewerResponse markup = viewer_->Get("/tnved-0101.html", "quot amp x27 main h1 class");
    EXPECT_EQ(markup.body.find("<mark"), std::string::npos);
  });
}

TEST_F(ViewerTest, TheCodeFieldListsTheLevelsUnderWhatIsTyped) {
  WithClients(1, [&](int) {
    const auto options = [&](const std::string& typed) {
      std::vector<std::string> values;
      const std::string body = viewer_->Get("/codes", typed).body;
      const std::regex option("<option value=\"([^\"]*)\">");
      for (std::sregex_iterator it(body.begin(), body.end(), option), end; it != end; ++it)
        values.push_back((*it)[1]);
      return values;
    };
    const std::vector<std::string> heading = options("0101");
    ASSERT_GE(heading.size(), 2u);
    EXPECT_EQ(heading[0], "0101");
    EXPECT_EQ(heading[1].substr(0, 7), "0101 21");
    const std::vector<std::string> group = options("01");
    ASSERT_GE(group.size(), 3u);
    EXPECT_EQ(group[0], "01");
    EXPECT_EQ(group[1], "0101");
    for (std::size_t i = 1; i < group.size(); ++i) EXPECT_LE(group[i - 1].size(), group[i].size());
    EXPECT_LE(options("0").size(), 20u);
    EXPECT_NE(viewer_->Get("/codes", "0101").body.find(" — Лошади, ослы, мулы и лошаки живые</option>"), std::string::npos);
    for (const std::string& typed : {std::string(), std::string("x"), std::string("01a"), std::string("0101210000"),
                                     std::string("\"><script>")})
      EXPECT_EQ(viewer_->Get("/codes", typed).body, "") << typed;
    const ViewerResponse script = viewer_->Get("/viewer.js", "");
    EXPECT_EQ(script.contentType, "text/javascript; charset=utf-8");
    EXPECT_NE(script.body.find("codes?code="), std::string::npos);
    // The module's page lets the bar's script run, and only from the server.
    EXPECT_NE(viewer_->Get("/tnved-0101.html", "").body.find("script-src 'self'; connect-src 'self'\">"),
              std::string::npos);
  });
}

TEST_F(ViewerTest, APageMadeOnceIsServedWithoutTheModulesThread) {
  const std::string name = (*reader_->Path("0101")).back().name;
  WithClients(4, [&](int) {
    for (int round = 0; round < 3; ++round) EXPECT_EQ(viewer_->Get("/tnved-0101.html", "").status, 200);
  });
  EXPECT_EQ(cache_->Made(), 1u);
  // The module's thread has stopped: the page made is served all the same,
  // with its words marked, and a page not made yet cannot be.
  const ViewerResponse again = viewer_->Get("/tnved-0101.html", "лошади");
  EXPECT_EQ(again.status, 200);
  EXPECT_NE(Heading(again.body).find(name), std::string::npos);
  EXPECT_NE(again.body.find("<mark id=\"found\">"), std::string::npos);
  EXPECT_THROW(viewer_->Get("/tnved-0102.html", ""), Exception);
  // A code without notes is answered, and nothing is kept for it.
  EXPECT_EQ(viewer_->Get("/tnved-9999.html", "").status, 404);
  EXPECT_EQ(cache_->Made(), 2u);
  EXPECT_EQ(viewer_->Get("/tnved-9999.html", "").status, 404);
  EXPECT_EQ(cache_->Made(), 3u);
}

TEST(Serve, ServesOnTheLoopbackAddressAndStopsCleanlyOnSigterm) {
  ScratchDir root;
  const fs::path pages = root.Path() / "pages";
  setenv("XDG_CACHE_HOME", (root.Path() / "cache").c_str(), 1);
  QavhostProcess serve({"serve", "--port", "0", "--out", pages.string()}, root.Path());
  const int port = qavtest::WaitForPort(serve.OutFile());
  ASSERT_GT(port, 0) << ReadWholeFile(serve.ErrFile());

  httplib::Client client("127.0.0.1", port);
  const auto start = client.Get("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_NE(start->body.find("href=\"tnved-0101.html\""), std::string::npos);
  EXPECT_EQ(start->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(start->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  const auto page = client.Get("/tnved-0101.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Лошади, ослы, мулы и лошаки живые"), std::string::npos);
  const auto search = client.Get("/search?q=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D0%B5%D0%B9");
  ASSERT_TRUE(search);
  EXPECT_NE(search->body.find("href=\"tnved-0101.html?q="), std::string::npos);
  const auto missing = client.Get("/tnved-9999.html");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // A request under another name (a web site's, rebound to this address).
  const auto foreign = client.Get("/", {{"Host", "notes.example:" + std::to_string(port)}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 421);

  // A second server cannot take the port, nor a share of its requests.
  const RunResult second =
      RunQavhost({"serve", "--port", std::to_string(port), "--out", (root.Path() / "second").string()});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, "qavhost: cannot listen at 127.0.0.1 port " + std::to_string(port) + ": Address already in use\n");

  kill(serve.Pid(), SIGTERM);
  const RunResult run = serve.Wait();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_empty(pages));
}

TEST(Serve, SearchesWithoutSavingItsIndexWhereTheCacheFolderCannotTakeIt) {
  ScratchDir root;
  const fs::path blocked = root.Path() / "file";
  std::ofstream(blocked) << "a file where the cache folder should be";
  setenv("XDG_CACHE_HOME", blocked.c_str(), 1);
  QavhostProcess serve({"serve", "--port", "0", "--out", (root.Path() / "pages").string(), "--verbose"}, root.Path());
  const int port = qavtest::WaitForPort(serve.OutFile());
  ASSERT_GT(port, 0) << ReadWholeFile(serve.ErrFile());
  httplib::Client client("127.0.0.1", port);
  // Said once, when it starts, however many searches follow.
  for (int i = 0; i < 2; ++i) {
    const auto search = client.Get("/search?q=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D0%B5%D0%B9");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->status, 200);
    EXPECT_NE(search->body.find("href=\"tnved-0101.html?q="), std::string::npos);
  }
  kill(serve.Pid(), SIGTERM);
  const RunResult run = serve.Wait();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("qavhost: searching without saving the index: Cannot save the search index " +
                              blocked.string() + "/qavhost/notes-",
                          0),
            0u)
      << run.err;
}

TEST(Serve, RefusesAnAddressThatIsNotANumberAndABadPort) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"serve", "--bind", "localhost"}, "--bind needs a numeric IP address, not localhost"},
      {{"serve", "--bind", "0.0.0.0.0"}, "--bind needs a numeric IP address"},
      {{"serve", "--port", "70000"}, "--port needs a number from 0 to 65535, not 70000"},
      {{"serve", "--port", "-1"}, "--port needs a number"},
      {{"serve", "--port"}, "--port needs a number"},
  };
  for (const auto& [args, message] : cases) {
    const RunResult run = RunQavhost(args);
    EXPECT_EQ(run.exitCode, 2) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("127.8.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("::1"));
  EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(IsLoopbackAddress("192.168.1.1"));
  EXPECT_FALSE(IsLoopbackAddress("::"));
}

TEST(Serve, TenDigitCodesHaveTheirPagesFromSearchTheCodeFieldAndTheirSubheading) {
  ScratchDir root;
  const fs::path module = qavtest::ModuleWithNotes(
      root.Path(),
      "INSERT INTO vorn_text (S, G, P, CODE, NAME, TEXT) VALUES "
      "('01', '01', '01', '0101210010', 'Чистопородные племенные', 'Текст подсубпозиции');");
  ASSERT_FALSE(module.empty());
  setenv("XDG_CACHE_HOME", (root.Path() / "cache").c_str(), 1);
  QavhostProcess serve({"serve", "--port", "0", "--module", module.string(), "--out", (root.Path() / "pages").string()},
                    root.Path());
  const int port = qavtest::WaitForPort(serve.OutFile());
  ASSERT_GT(port, 0) << ReadWholeFile(serve.ErrFile());
  httplib::Client client("127.0.0.1", port);

  const auto found = client.Get("/search?q=%D0%A7%D0%B8%D1%81%D1%82%D0%BE%D0%BF%D0%BE%D1%80%D0%BE%D0%B4%D0%BD%D1%8B%D0%B5");
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::regex_search(
      found->body, std::regex(R"(<li><a href="tnved-0101210010\.html\?q=[%0-9A-Za-z._~-]+#found"><span class="label">Подсубпозиция 0101 21 001 0</span>)")))
      << found->body;
  const auto go = client.Get("/go?code=0101.21.001.0");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->get_header_value("Location"), "tnved-0101210010.html");
  const auto page = client.Get("/tnved-0101210010.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(Heading(page->body).find("Подсубпозиция 0101 21 001 0Чистопородные племенные"), std::string::npos)
      << Heading(page->body);
  EXPECT_NE(page->body.find("Текст подсубпозиции"), std::string::npos);
  const auto subheading = client.Get("/tnved-010121.html");
  ASSERT_TRUE(subheading);
  EXPECT_NE(subheading->body.find("href=\"tnved-0101210010.html\""), std::string::npos);
  const auto fellBack = client.Get("/tnved-0101219990.html");
  ASSERT_TRUE(fellBack);
  EXPECT_EQ(fellBack->status, 200);
  EXPECT_NE(fellBack->body.find("«Подсубпозиция 0101 21 999 0» нет"), std::string::npos);
  const auto none = client.Get("/tnved-0101990000.html");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  kill(serve.Pid(), SIGTERM);
  EXPECT_EQ(serve.Wait().exitCode, 0);
}
