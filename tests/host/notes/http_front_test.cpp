// The viewer's HTTP server apart from the notes, with limits small enough to
// watch: one worker that no slow head holds, the times a connection may
// stay idle or take for its head, room made at the limit of connections,
// and a stop that ends open connections.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "host/notes/http_front.h"
#include "tests/host/notes/raw_http.h"

using Clock = std::chrono::steady_clock;
using qavtest::Connection;
using qavtest::Status;

namespace {

class HttpFrontTest : public ::testing::Test {
 protected:
  // One worker, three connections and times short enough to watch run out.
  static HttpLimits Short() {
    HttpLimits limits;
    limits.workers = 1;
    limits.connections = 3;
    limits.headTime = std::chrono::milliseconds(400);
    limits.idleTime = std::chrono::milliseconds(400);
    limits.requestTime = std::chrono::milliseconds(400);
    return limits;
  }
  // As Short, with times that no test outlasts however loaded the machine:
  // for tests where a connection must end for another reason than its time.
  static HttpLimits Roomy(std::size_t connections) {
    HttpLimits limits = Short();
    limits.connections = connections;
    limits.headTime = limits.idleTime = limits.requestTime = std::chrono::seconds(30);
    return limits;
  }

  // Serves "/" and "/held", which answers once the test releases it.
  void Start(const HttpLimits& limits) {
    front_ = std::make_unique<HttpFront>(limits);
    front_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    front_->Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      entered_.set_value();
      released_.wait_for(std::chrono::seconds(5));
      res.set_content("held", "text/plain");
    });
    port_ = front_->Listen("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    running_ = std::thread([&] { EXPECT_TRUE(front_->Run()); });
  }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(Short())); }
  void TearDown() override {
    Release();
    front_->Stop();
    running_.join();
    EXPECT_EQ(front_->OpenConnections(), 0u);
  }
  // Has SetUp's server give way to one with other limits.
  void Restart(const HttpLimits& limits) {
    front_->Stop();
    running_.join();
    ASSERT_NO_FATAL_FAILURE(Start(limits));
  }
  void Release() {
    if (!releasing_) return;
    releasing_->set_value();
    releasing_.reset();
  }
  // Until the open connections are `count`, at most 2 s.
  void AwaitOpen(std::size_t count) {
    for (int i = 0; i < 200 && front_->OpenConnections() != count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // How long `connection` stays open while it is sent `line` every 50 ms
  // (nothing when empty); at most 5 s.
  static double SecondsOpen(Connection& connection, const std::string& line) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
      if (!line.empty()) connection.Send(line);
      bool ended = false;
      connection.Receive(std::chrono::milliseconds(50), &ended);
      if (ended) break;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  static constexpr char kRequest[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  std::unique_ptr<HttpFront> front_;
  int port_ = 0;
  std::thread running_;
  std::promise<void> entered_;
  std::optional<std::promise<void>> releasing_{std::in_place};
  std::shared_future<void> released_ = releasing_->get_future().share();
};

}  // namespace

TEST_F(HttpFrontTest, ASlowHeadHoldsNoWorkerAndIsEndedWhenItsTimeIsUp) {
  Connection slow(port_);
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\n"));
  std::thread other([&] {
    // The one worker answers others meanwhile.
    for (int i = 0; i < 3; ++i) {
      Connection quick(port_);
      quick.Send(kRequest);
      EXPECT_EQ(Status(quick.ReceiveAnswer(std::chrono::milliseconds(300))), 200);
    }
  });
  const double open = SecondsOpen(slow, "X-Slow: 1\r\n");
  other.join();
  EXPECT_GT(open, 0.3);
  EXPECT_LT(open, 3.0);
}

TEST_F(HttpFrontTest, AnIdleConnectionIsEndedAfterItsTimeAndAnsweredBefore) {
  Connection idle(port_);
  ASSERT_TRUE(idle.Send(kRequest));
  EXPECT_EQ(Status(idle.ReceiveAnswer(std::chrono::seconds(2))), 200);
  const double open = SecondsOpen(idle, "");
  EXPECT_GT(open, 0.3);
  EXPECT_LT(open, 3.0);
  // The front counts the connection out just after it closes it.
  AwaitOpen(0);
  EXPECT_EQ(front_->OpenConnections(), 0u);
}

TEST_F(HttpFrontTest, StopEndsTheOpenConnections) {
  Connection idle(port_), half(port_);
  ASSERT_TRUE(half.Send("GET / HTTP/1.1\r\n"));
  AwaitOpen(2);
  EXPECT_EQ(front_->OpenConnections(), 2u);
  front_->Stop();
  bool ended = false;
  idle.Receive(std::chrono::seconds(2), &ended);
  EXPECT_TRUE(ended);
  half.Receive(std::chrono::seconds(2), &ended);
  EXPECT_TRUE(ended);
}

TEST_F(HttpFrontTest, AtTheLimitOfConnectionsTheOneIdleTheLongestMakesRoom) {
  ASSERT_NO_FATAL_FAILURE(Restart(Roomy(3)));
  // Three open, the first idle the longest, the second in the middle of a head.
  Connection first(port_);
  ASSERT_TRUE(first.Send(kRequest));
  EXPECT_EQ(Status(first.ReceiveAnswer(std::chrono::seconds(2))), 200);
  Connection second(port_), third(port_);
  ASSERT_TRUE(second.Send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(third.Send(kRequest));
  EXPECT_EQ(Status(third.ReceiveAnswer(std::chrono::seconds(2))), 200);
  Connection fourth(port_);
  ASSERT_TRUE(fourth.Send(kRequest));
  EXPECT_EQ(Status(fourth.ReceiveAnswer(std::chrono::seconds(2))), 200);
  bool ended = false;
  first.Receive(std::chrono::milliseconds(200), &ended);
  EXPECT_TRUE(ended) << "the connection idle the longest stays open";
  ASSERT_TRUE(second.Send("Host: x\r\n\r\n"));
  EXPECT_EQ(Status(second.ReceiveAnswer(std::chrono::seconds(2))), 200);
  EXPECT_EQ(front_->OpenConnections(), 3u);
}

TEST_F(HttpFrontTest, AtTheLimitANewConnectionWaitsForOneWithAWorkerRatherThanBeingRefused) {
  ASSERT_NO_FATAL_FAILURE(Restart(Roomy(2)));
  // Two open: one being answered, one in the middle of a head; none idle.
  Connection held(port_);
  ASSERT_TRUE(held.Send("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(entered_.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  Connection half(port_);
  ASSERT_TRUE(half.Send("GET / HTTP/1.1\r\n"));
  AwaitOpen(2);
  ASSERT_EQ(front_->OpenConnections(), 2u);
  Connection newcomer(port_);
  ASSERT_TRUE(newcomer.Send(kRequest));
  bool ended = false;
  newcomer.Receive(std::chrono::milliseconds(300), &ended);
  EXPECT_FALSE(ended) << "refused while a connection was being answered";
  // Answered, the held connection is the one idle the longest and makes room.
  Release();
  EXPECT_EQ(Status(held.ReceiveAnswer(std::chrono::seconds(2))), 200);
  EXPECT_EQ(Status(newcomer.ReceiveAnswer(std::chrono::seconds(2))), 200);
  held.Receive(std::chrono::seconds(2), &ended);
  EXPECT_TRUE(ended) << "the connection idle the longest stays open";
  ASSERT_TRUE(half.Send("Host: x\r\n\r\n"));
  EXPECT_EQ(Status(half.ReceiveAnswer(std::chrono::seconds(2))), 200);
  EXPECT_EQ(front_->OpenConnections(), 2u);
}
