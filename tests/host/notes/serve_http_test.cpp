// `qavhost serve` at the level of its connections, over raw sockets on
// loopback: what it refuses before routing and that a refusal ends its
// connection, the headers of every answer, the HTTP library's own among
// them, a body it never holds, and a page answered in time while a thousand
// idle and a hundred slow clients hold connections open; an IPv4-mapped
// loopback address served as loopback.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "host/notes/notes_viewer.h"
#include "tests/host/notes/raw_http.h"
#include "tests/host/notes/run_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qavtest::Answers;
using qavtest::Connection;
using qavtest::Status;

namespace {

// A `serve` of the sample on a free port, stopped with SIGTERM at the end.
class Served {
 public:
  explicit Served(std::vector<std::string> extra = {}) {
    setenv("XDG_CACHE_HOME", (root_.Path() / "cache").c_str(), 1);
    std::vector<std::string> args = {"serve", "--port", "0", "--out", (root_.Path() / "pages").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<QavhostProcess>(args, root_.Path());
    port_ = qavtest::WaitForPort(process_->OutFile());
  }
  ~Served() { Stop(); }
  RunResult Stop() {
    if (!process_) return run_;
    kill(process_->Pid(), SIGTERM);
    run_ = process_->Wait();
    process_.reset();
    return run_;
  }
  int Port() const { return port_; }
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  std::string Err() const { return ReadWholeFile(process_->ErrFile()); }
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  ScratchDir root_;
  std::unique_ptr<QavhostProcess> process_;
  RunResult run_;
  int port_ = 0;
};

// The headers every answer carries, whoever made it.
void ExpectCommonHeaders(const std::string& answer, const std::string& what) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  for (const char* header : {"\r\nContent-Security-Policy: default-src 'none'", "\r\nX-Content-Type-Options: nosniff",
                             "\r\nReferrer-Policy: no-referrer", "\r\nCache-Control: no-store"})
    EXPECT_NE(head.find(header), std::string::npos) << what << ": no " << header + 2 << " in\n" << head;
}

// Lets this test process hold as many sockets as its tests open.
void RaiseFileLimit(rlim_t wanted) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < wanted) {
    ASSERT_GE(files.rlim_max, wanted) << "the open-file limit allows " << files.rlim_max << " files; the test needs " << wanted;
    files.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
}

std::string LoopbackAddress(int n) { return "127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250); }

long Kilobytes(pid_t pid, const std::string& field) {
  std::smatch match;
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  return std::regex_search(status, match, std::regex(field + ":\\s+(\\d+) kB")) ? std::stol(match[1]) : -1;
}

class ServeHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { served_ = new Served; }
  static void TearDownTestSuite() {
    const RunResult run = served_->Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    delete served_;
    served_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(served_->Port(), 0) << served_->Err(); }

  std::string Get(const std::string& path) const {
    return "GET " + path + " HTTP/1.1\r\nHost: " + served_->HostHeader() + "\r\n\r\n";
  }

  static inline Served* served_ = nullptr;
};

}  // namespace

TEST_F(ServeHttp, ARefusedRequestEndsItsConnectionAndNothingAfterItIsReadAsARequest) {
  const std::string host = "Host: " + served_->HostHeader() + "\r\n";
  // What a client sends after the refused request, a body above all: a
  // request of its own, which must never be answered.
  const std::string inner = Get("/tnved-0101.html");
  const std::string hex = [&] {
    char text[16];
    std::snprintf(text, sizeof text, "%zx", inner.size());
    return std::string(text);
  }();
  const std::string length = "Content-Length: " + std::to_string(inner.size()) + "\r\n";
  const std::string big(64 * 1024, 'x');
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a POST with a body", "POST /search HTTP/1.1\r\n" + host + length + "\r\n" + inner, 405},
      {"a chunked POST", "POST /search HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + hex + "\r\n" + inner + "\r\n0\r\n\r\n", 405},
      {"a POST without a body", "POST /search HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n" + inner, 405},
      {"OPTIONS", "OPTIONS / HTTP/1.1\r\n" + host + "\r\n" + inner, 405},
      {"a DELETE with a body beyond the limit", "DELETE / HTTP/1.1\r\n" + host + "Content-Length: 65536\r\n\r\n" + inner + big, 405},
      {"a GET with a body", "GET / HTTP/1.1\r\n" + host + length + "\r\n" + inner, 400},
      {"a chunked GET", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + hex + "\r\n" + inner + "\r\n0\r\n\r\n", 400},
      {"a GET with two lengths", "GET / HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 5\r\n\r\n" + inner, 400},
      {"two Host headers", "GET / HTTP/1.1\r\n" + host + host + "\r\n" + inner, 400},
      {"two Host headers, one foreign", "GET / HTTP/1.1\r\n" + host + "Host: notes.example\r\n\r\n" + inner, 400},
      {"no Host header", "GET / HTTP/1.1\r\n\r\n" + inner, 400},
      {"a foreign Host", "GET / HTTP/1.1\r\nHost: notes.example:" + std::to_string(served_->Port()) + "\r\n\r\n" + inner, 421},
      // The HTTP library's own refusals.
      {"a body beyond the limit", "POST /search HTTP/1.1\r\n" + host + "Content-Length: 65536\r\n\r\n" + inner + big, 413},
      {"a long address", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n" + inner, 414},
      {"a request line that is none", "BREW /pot HTCPCP/1.0\r\n" + host + "\r\n" + inner, 400},
  };
  for (const auto& c : cases) {
    Connection connection(served_->Port());
    ASSERT_TRUE(connection.Open());
    // The server may end the connection while the tail is still on its way.
    connection.Send(c.request);
    bool ended = false;
    const std::string got = connection.Receive(std::chrono::seconds(10), &ended);
    EXPECT_EQ(Status(got), c.status) << c.what << ":\n" << got;
    EXPECT_EQ(Answers(got), 1u) << c.what << ":\n" << got;
    EXPECT_TRUE(ended) << c.what;
    EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos) << c.what << ":\n" << got;
    EXPECT_EQ(got.find("Лошади"), std::string::npos) << c.what;
    ExpectCommonHeaders(got, c.what);
  }
}

TEST_F(ServeHttp, AnswersThatAcceptTheRequestKeepTheConnectionAndCarryTheHeaders) {
  Connection connection(served_->Port());
  ASSERT_TRUE(connection.Open());
  // The library's own 404 (a path its route does not match), the viewer's
  // 404, a page, a redirect and a HEAD, one after another on one connection.
  const std::pair<std::string, int> requests[] = {
      {Get("/%0a"), 404}, {Get("/tnved-9999.html"), 404}, {Get("/tnved-0101.html"), 200}, {Get("/go?code=0101"), 303},
      {"HEAD / HTTP/1.1\r\nHost: " + served_->HostHeader() + "\r\n\r\n", 200}};
  for (const auto& [request, status] : requests) {
    ASSERT_TRUE(connection.Send(request));
    const std::string answer = connection.ReceiveAnswer(std::chrono::seconds(10), request.rfind("HEAD", 0) == 0);
    EXPECT_EQ(Status(answer), status) << request << answer;
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << request;
    ExpectCommonHeaders(answer, request);
  }
  // Two requests sent at once are answered in turn.
  ASSERT_TRUE(connection.Send(Get("/tnved-0101.html") + Get("/")));
  bool ended = false;
  const std::string both = connection.Receive(std::chrono::seconds(1), &ended);
  EXPECT_EQ(Answers(both), 2u);
  EXPECT_NE(both.find("Лошади"), std::string::npos);
  EXPECT_FALSE(ended);
}

TEST_F(ServeHttp, AGigabyteBodyIsNeverReadIntoMemory) {
  const long before = Kilobytes(served_->Pid(), "VmRSS");
  ASSERT_GT(before, 0);
  Connection connection(served_->Port());
  ASSERT_TRUE(connection.Open());
  const std::size_t gigabyte = std::size_t(1) << 30;
  ASSERT_TRUE(connection.Send("POST /search HTTP/1.1\r\nHost: " + served_->HostHeader() +
                              "\r\nContent-Length: " + std::to_string(gigabyte) + "\r\n\r\n"));
  // The body goes out as fast as the server takes it, until it stops.
  std::atomic<std::size_t> sent = 0;
  std::atomic<long> most = 0;
  std::thread body([&] {
    const std::string chunk(1 << 20, 'x');
    while (sent < gigabyte) {
      const ssize_t n = send(connection.Fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += std::size_t(n);
      most = std::max(most.load(), Kilobytes(served_->Pid(), "VmRSS"));
    }
  });
  bool ended = false;
  const std::string got = connection.Receive(std::chrono::seconds(20), &ended);
  body.join();
  EXPECT_EQ(Status(got), 413) << got;
  EXPECT_TRUE(ended);
  EXPECT_LT(sent.load(), gigabyte / 4) << "the server kept reading the body";
  // Some growth is the server's own; a body held in memory would be 1 GiB.
  EXPECT_LT(std::max(most.load(), Kilobytes(served_->Pid(), "VmRSS")) - before, 64 * 1024) << "kB more than " << before;
  ExpectCommonHeaders(got, "413");
  std::printf("resident %ld kB before, at most %ld kB while %zu bytes of the body were sent\n", before, most.load(),
              sent.load());
}

TEST_F(ServeHttp, APageIsAnsweredInTimeWhileAThousandIdleAndAHundredSlowClientsHoldConnections) {
  constexpr int kIdle = 1000, kSlow = 100, kPerAddress = 10;
  RaiseFileLimit(kIdle + kSlow + 256);
  std::vector<std::unique_ptr<Connection>> idle, slow;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<Connection>(served_->Port(), LoopbackAddress(i / kPerAddress)));
    ASSERT_TRUE(idle.back()->Open()) << "idle connection " << i << ": " << std::strerror(errno);
  }
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<Connection>(served_->Port(), LoopbackAddress(kIdle / kPerAddress + i / kPerAddress)));
    ASSERT_TRUE(slow.back()->Open()) << "slow connection " << i;
    ASSERT_TRUE(slow.back()->Send("GET /tnved-0101.html HTTP/1.1\r\n"));
  }
  // The slow clients send a header line each in turn, never the blank line
  // that ends their heads, while the page is asked for.
  std::atomic<bool> done = false;
  std::thread dribble([&] {
    for (int line = 0; !done; ++line) {
      for (auto& connection : slow) connection->Send("X-Line-" + std::to_string(line) + ": slow\r\n");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::vector<double> seconds;
  for (const char* path : {"/tnved-0101.html", "/", "/tnved-0102.html", "/search?q=%D0%BB%D0%BE%D1%88%D0%B0%D0%B4%D1%8C"}) {
    Connection client(served_->Port());
    ASSERT_TRUE(client.Open());
    const auto start = Clock::now();
    ASSERT_TRUE(client.Send(Get(path)));
    const std::string answer = client.ReceiveAnswer(std::chrono::seconds(5));
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_EQ(Status(answer), 200) << path;
    EXPECT_LT(seconds.back(), 1.0) << path << " was answered after " << seconds.back() << " s";
  }
  done = true;
  dribble.join();
  // The load was real: the server held every connection, idle and slow,
  // and answers them now.
  for (int i = 0; i < kIdle; i += 97) {
    ASSERT_TRUE(idle[i]->Send(Get("/"))) << "idle connection " << i;
    EXPECT_EQ(Status(idle[i]->ReceiveAnswer(std::chrono::seconds(10))), 200) << "idle connection " << i;
  }
  for (int i = 0; i < kSlow; i += 9) {
    ASSERT_TRUE(slow[i]->Send("Host: " + served_->HostHeader() + "\r\n\r\n")) << "slow connection " << i;
    EXPECT_EQ(Status(slow[i]->ReceiveAnswer(std::chrono::seconds(10))), 200) << "slow connection " << i;
  }
  std::printf("answered in %.3f, %.3f, %.3f, %.3f s beside %d idle and %d slow connections\n", seconds[0], seconds[1],
              seconds[2], seconds[3], kIdle, kSlow);
}

TEST_F(ServeHttp, OneAddressHoldsABoundedNumberOfConnections) {
  std::vector<std::unique_ptr<Connection>> held;
  const std::string from = "127.0.9.9";
  // The limit, and one beyond it.
  for (int i = 0; i < 129; ++i) {
    held.push_back(std::make_unique<Connection>(served_->Port(), from));
    ASSERT_TRUE(held.back()->Open());
  }
  bool ended = false;
  held.back()->Receive(std::chrono::seconds(10), &ended);
  EXPECT_TRUE(ended) << "the connection beyond the limit stays open";
  ASSERT_TRUE(held.front()->Send(Get("/")));
  EXPECT_EQ(Status(held.front()->ReceiveAnswer(std::chrono::seconds(10))), 200);
  Connection other(served_->Port(), "127.0.9.10");
  ASSERT_TRUE(other.Send(Get("/")));
  EXPECT_EQ(Status(other.ReceiveAnswer(std::chrono::seconds(10))), 200);
}

TEST(ServeBind, AnIpv4MappedLoopbackAddressIsLoopback) {
  EXPECT_TRUE(IsLoopbackAddress("::ffff:127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("::ffff:127.3.2.1"));
  EXPECT_FALSE(IsLoopbackAddress("::ffff:10.0.0.1"));
  EXPECT_FALSE(IsLoopbackAddress("::ffff:0.0.0.0"));

  Served served({"--bind", "::ffff:127.0.0.1"});
  ASSERT_GT(served.Port(), 0) << served.Err();
  const std::string port = std::to_string(served.Port());
  const std::pair<std::string, int> hosts[] = {
      {"[::ffff:127.0.0.1]:" + port, 200}, {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},
      {"notes.example:" + port, 421}, {"[::ffff:7f00:1]:" + port, 421}};
  for (const auto& [host, status] : hosts) {
    Connection connection(served.Port());
    ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    EXPECT_EQ(Status(connection.ReceiveAnswer(std::chrono::seconds(10))), status) << host;
  }
  const RunResult run = served.Stop();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "") << "no warning of a foreign address";
  EXPECT_NE(run.out.find("http://[::ffff:127.0.0.1]:" + port + "/"), std::string::npos) << run.out;
}
