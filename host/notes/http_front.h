// An HTTP server that no client can hold up. The HTTP library parses, routes
// and writes each request; this server owns the connections. One front
// thread holds the listening socket and every open connection in one poll(2)
// set and reads each request's head without blocking; only a connection
// whose head has arrived goes to one of a few worker threads, which has the
// library answer that one request (and the next, when it follows at once)
// and hands the connection back. So an idle connection costs a descriptor
// and no thread, and a slow one the bytes it has sent until its head is
// complete or its time is up.
//
// What a client may take is bounded (HttpLimits): open connections per
// client address and in all (at the latter, the connection idle the longest
// is closed to make room; while none is idle but some are with a worker, a
// new connection waits in the backlog for one to come back), the bytes of a request's head and body, the time
// for a head to arrive, for the rest of a request to be read and for an
// answer to be written, and the time idle between requests. An answer that
// refuses a request as malformed or not allowed (any 4xx but 404) ends its
// connection, so that nothing after it, a refused body above all, is ever
// read as a request of its own; the connection is shut for writing and its
// input drained for a moment before it closes, so that the client reads the
// answer rather than a reset.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/text_types.h"

struct HttpLimits {
  std::size_t workers = 8;
  std::size_t connectionsPerAddress = 128;
  // Open connections in all; 0: as many as the open-file limit leaves room for.
  std::size_t connections = 0;
  // A head beyond this goes to the library as it is (its 414 or 400).
  std::size_t headBytes = 16 * 1024;
  // A body beyond this gets the library's 413.
  std::size_t bodyBytes = 4 * 1024;
  std::chrono::milliseconds headTime{10'000};
  // For the rest of a request once its head is in, and for its answer.
  std::chrono::milliseconds requestTime{5'000};
  std::chrono::milliseconds idleTime{30'000};
  std::size_t requestsPerConnection = 100;
};

class HttpFront : private httplib::Server {
 public:
  explicit HttpFront(HttpLimits limits = {});
  ~HttpFront() override;

  // Routes and per-answer settings as the library gives them. The library's
  // post-routing handler is this server's own.
  using httplib::Server::Get;
  using httplib::Server::HandlerResponse;
  using httplib::Server::set_default_headers;
  using httplib::Server::set_pre_routing_handler;

  // Listens at a numeric address (an IPv6 one takes IPv4-mapped clients as
  // well) and `port`, 0 for a free one; answers the port, or -1 with errno
  // set. Raises the process's open-file limit as far as it may go, since
  // every connection holds a descriptor.
  int Listen(const String& address, int port);

  // Serves on the calling thread until Stop; false when polling failed.
  bool Run();

  // Ends Run soon, from any thread: the requests being answered are
  // finished, the open connections closed.
  void Stop();

  // The connections open now (for tests and reports).
  std::size_t OpenConnections() const { return open_; }

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  void Accept(Clock::time_point now);
  // The open connection idle the longest, none when every one is with a
  // worker or amid a head; MakeRoom closes it.
  Connection* Idlest() const;
  bool MakeRoom();
  void Receive(Connection& connection, Clock::time_point now);
  void Dispatch(Connection& connection);
  void TakeBack(Clock::time_point now);
  void End(Connection& connection, Clock::time_point now);
  void Close(Connection& connection);
  void Work();
  void Answer(Connection& connection);
  // Whether the head of the connection's next request is in, or comes in
  // within a moment (read by the worker); false at its end (then dropped).
  bool NextHeadArrives(Connection& connection);
  void Wake();

  const HttpLimits limits_;
  int listening_ = -1;
  int wake_ = -1;
  std::size_t capacity_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> open_ = 0;

  // The front thread's alone.
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<String, std::size_t> perAddress_;
  Clock::time_point acceptAgain_;
  // At the limit with every connection busy: accepting waits until one is
  // handed back or closed.
  bool roomAwaited_ = false;

  // Between the front thread and the workers.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Connection*> waiting_;
  std::vector<Connection*> answered_;
  std::atomic<bool> workersStop_ = false;
  std::vector<std::thread> workers_;
};
