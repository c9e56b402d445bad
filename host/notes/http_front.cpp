#include "host/notes/http_front.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Set by the post-routing handler on the worker that is answering: the
// answer refuses its request, so its connection ends after it.
thread_local bool tEndsConnection = false;

// How long, and for how many bytes, the input of a connection that ended
// after an answer is read and dropped before it closes.
constexpr std::chrono::milliseconds kLinger{1'000};
constexpr std::size_t kLingerBytes = 1 << 20;

// Descriptors kept for what else the process opens (databases, the
// module's files) when the open-file limit sets how many connections fit.
constexpr rlim_t kOtherFiles = 128;

// How long a worker waits for the next request of the connection it has
// just answered before it gives the connection back to the front thread.
constexpr std::chrono::milliseconds kFollowOn{1};
constexpr rlim_t kMostFiles = 1 << 16;

bool EndsConnection(int status) { return status >= 400 && status < 500 && status != 404; }

// The numeric text of a socket address, an IPv4-mapped IPv6 address as the
// IPv4 one it maps, so that a client counts as one address either way.
String AddressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = ntohs(v6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
    else inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return text;
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  port = ntohs(v4.sin_port);
  inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  return text;
}

// Waits until `socket` is ready for `events` or `deadline` passes.
bool Ready(int socket, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd polled{socket, events, 0};
    const int ready = poll(&polled, 1, int(std::min<long long>(left, 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Lets this process open as many files as it may, up to a sane bound; the
// number it may open now.
rlim_t RaiseFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? kMostFiles : std::min(files.rlim_max, kMostFiles);
  if (files.rlim_cur < wanted) {
    files.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) getrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur;
}

}  // namespace

struct HttpFront::Connection {
  enum class After { kKeep, kEnd, kDrop };

  int fd = -1;
  String address;
  int port = 0;
  // Read and not yet answered: a head arriving, or what a client sent
  // after the request just answered.
  String bytes;
  Clock::time_point deadline;
  std::size_t served = 0;
  bool busy = false;       // with a worker, which alone touches it then
  bool lingering = false;  // ended: its input is dropped until it closes
  std::size_t dropped = 0;
  After after = After::kKeep;  // the worker's word on it
};

namespace {

bool HeadIn(const String& bytes, std::size_t most) {
  return bytes.size() >= most || bytes.find("\r\n\r\n") != String::npos;
}

// One request of a connection as the library reads and writes it: first
// the bytes the front thread read, then the socket's, no more than a
// request may hold, and each way within its time.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const String& address, int port, String bytes, const HttpLimits& limits)
      : fd_(fd),
        address_(address),
        port_(port),
        input_(std::move(bytes)),
        budget_(limits.headBytes + limits.bodyBytes + kChunk),
        readBy_(Clock::now() + limits.requestTime),
        writeTime_(limits.requestTime) {}

  bool is_readable() const override { return offset_ < input_.size() || Ready(fd_, POLLIN, readBy_); }
  bool is_writable() const override { return Ready(fd_, POLLOUT, WriteBy()); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ == input_.size()) {
      const ssize_t filled = Fill();
      if (filled <= 0) return filled;
    }
    const std::size_t n = std::min(size, input_.size() - offset_);
    std::memcpy(ptr, input_.data() + offset_, n);
    offset_ += n;
    consumed_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      const ssize_t sent = send(fd_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Ready(fd_, POLLOUT, WriteBy())) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_;
    port = port_;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    port = 0;
    ip = getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) == 0 ? AddressText(local, port) : String();
  }

  socket_t socket() const override { return fd_; }

  // What was read past the request.
  String Unread() const { return input_.substr(offset_); }

 private:
  static constexpr std::size_t kChunk = 4096;

  Clock::time_point WriteBy() const {
    if (!writeBy_) writeBy_ = Clock::now() + writeTime_;
    return *writeBy_;
  }

  // Reads what the socket has into the emptied input; 0 at its end or at
  // the request's budget, -1 on a failure or when time is up.
  ssize_t Fill() {
    if (consumed_ >= budget_) return 0;
    char chunk[kChunk];
    for (;;) {
      const ssize_t n = recv(fd_, chunk, std::min(kChunk, budget_ - consumed_), 0);
      if (n >= 0) {
        input_.assign(chunk, std::size_t(n));
        offset_ = 0;
        return n;
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Ready(fd_, POLLIN, readBy_)) return -1;
    }
  }

  const int fd_;
  const String address_;
  const int port_;
  String input_;
  std::size_t offset_ = 0;
  std::size_t consumed_ = 0;
  const std::size_t budget_;
  const Clock::time_point readBy_;
  const std::chrono::milliseconds writeTime_;
  mutable std::optional<Clock::time_point> writeBy_;
};

}  // namespace

HttpFront::HttpFront(HttpLimits limits) : limits_(limits) {
  set_payload_max_length(limits_.bodyBytes);
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTime).count());
  set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!EndsConnection(res.status)) return;
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    res.set_header("Connection", "close");
    tEndsConnection = true;
  });
}

HttpFront::~HttpFront() {
  for (auto& connection : connections_) Close(*connection);
  if (listening_ >= 0) close(listening_);
  if (wake_ >= 0) close(wake_);
}

int HttpFront::Listen(const String& address, int port) {
  const rlim_t files = RaiseFileLimit();
  capacity_ = files > 2 * kOtherFiles ? files - kOtherFiles : files / 2;
  if (limits_.connections > 0) capacity_ = std::min<std::size_t>(capacity_, limits_.connections);

  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    errno = EINVAL;
    return -1;
  }
  const int family = found->ai_family;
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int yes = 1, no = 0;
  // SO_REUSEADDR but never SO_REUSEPORT, with which a second server binds
  // the same port and takes half of the first one's connections.
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
            (family != AF_INET6 || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) == 0) &&
            ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
  const int failure = errno;
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  int boundPort = 0;
  if (ok && getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) AddressText(bound, boundPort);
  if (ok) wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!ok || wake_ < 0) {
    if (fd >= 0) close(fd);
    errno = ok ? errno : failure;
    return -1;
  }
  listening_ = fd;
  return boundPort;
}

bool HttpFront::Run() {
  {
    std::lock_guard lock(mutex_);
    workersStop_ = false;
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i) workers_.emplace_back([this] { Work(); });

  bool ok = true;
  std::vector<pollfd> polled;
  std::vector<Connection*> watched;
  while (!stopping_) {
    Clock::time_point now = Clock::now();
    for (auto& connection : connections_)
      if (!connection->busy && connection->deadline <= now) Close(*connection);
    std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });

    // A descriptor of -1 is left out of the poll: so accepting pauses.
    const bool accepting = now >= acceptAgain_ && !roomAwaited_;
    Clock::time_point next = accepting ? Clock::time_point::max() : acceptAgain_;
    polled.assign({{accepting ? listening_ : -1, POLLIN, 0}, {wake_, POLLIN, 0}});
    watched.clear();
    for (auto& connection : connections_) {
      if (connection->busy) continue;
      polled.push_back({connection->fd, POLLIN, 0});
      watched.push_back(connection.get());
      next = std::min(next, connection->deadline);
    }
    const int timeout =
        next == Clock::time_point::max()
            ? -1
            : int(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, 60'000));
    if (poll(polled.data(), polled.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    now = Clock::now();
    if (polled[1].revents) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    }
    // Before accepting: a connection a worker has just handed back may be
    // the one to make room.
    TakeBack(now);
    for (std::size_t i = 0; i < watched.size(); ++i)
      if (polled[i + 2].revents) Receive(*watched[i], now);
    if (polled[0].revents & POLLIN) Accept(now);
  }

  {
    std::lock_guard lock(mutex_);
    workersStop_ = true;
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  TakeBack(Clock::now());
  for (auto& connection : connections_) Close(*connection);
  connections_.clear();
  return ok;
}

void HttpFront::Stop() {
  stopping_ = true;
  Wake();
}

void HttpFront::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void HttpFront::Accept(Clock::time_point now) {
  // A bounded number at a time, so that a flood of new connections does not
  // keep the open ones waiting.
  for (int i = 0; i < 256; ++i) {
    // At the limit with none idle but some with a worker: the new connection
    // waits in the backlog until a worker hands one back (idle then, or
    // closed), rather than being refused because of a request in hand.
    const auto withWorker = [](const auto& connection) { return connection->busy; };
    if (open_ >= capacity_ && !Idlest() && std::ranges::any_of(connections_, withWorker)) {
      roomAwaited_ = true;
      return;
    }
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int fd = accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: make room, or let the backlog wait a moment
      // rather than poll a listening socket that stays ready.
      if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && !MakeRoom())
        acceptAgain_ = now + std::chrono::milliseconds(100);
      return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->address = AddressText(peer, connection->port);
    const auto known = perAddress_.find(connection->address);
    if ((known != perAddress_.end() && known->second >= limits_.connectionsPerAddress) ||
        (open_ >= capacity_ && !MakeRoom())) {
      close(fd);
      continue;
    }
    ++perAddress_[connection->address];
    ++open_;
    const int yes = 1;
    // Heads and bodies go out as separate writes; without this each answer
    // waits for the client's delayed acknowledgement (some 40 ms).
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connection->deadline = now + limits_.idleTime;
    connections_.push_back(std::move(connection));
  }
}

HttpFront::Connection* HttpFront::Idlest() const {
  Connection* idlest = nullptr;
  for (const auto& connection : connections_)
    if (connection->fd >= 0 && !connection->busy && connection->bytes.empty() &&
        (!idlest || connection->deadline < idlest->deadline))
      idlest = connection.get();
  return idlest;
}

bool HttpFront::MakeRoom() {
  Connection* idlest = Idlest();
  if (!idlest) return false;
  Close(*idlest);
  return true;
}

void HttpFront::Receive(Connection& connection, Clock::time_point now) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = recv(connection.fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Close(connection);
      return;
    }
    if (connection.lingering) {
      connection.dropped += std::size_t(n);
      if (connection.dropped <= kLingerBytes) continue;
      Close(connection);
      return;
    }
    // A head has its time from its first byte on.
    if (connection.bytes.empty()) connection.deadline = now + limits_.headTime;
    connection.bytes.append(chunk, std::size_t(n));
    if (connection.bytes.size() >= limits_.headBytes) break;
  }
  if (!connection.lingering && HeadIn(connection.bytes, limits_.headBytes)) Dispatch(connection);
}

void HttpFront::Dispatch(Connection& connection) {
  connection.busy = true;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(&connection);
  }
  ready_.notify_one();
}

void HttpFront::TakeBack(Clock::time_point now) {
  std::vector<Connection*> back;
  {
    std::lock_guard lock(mutex_);
    back.swap(answered_);
  }
  if (!back.empty()) roomAwaited_ = false;
  for (Connection* connection : back) {
    connection->busy = false;
    switch (connection->after) {
      case Connection::After::kDrop:
        Close(*connection);
        break;
      case Connection::After::kEnd:
        End(*connection, now);
        break;
      case Connection::After::kKeep:
        connection->deadline = now + (connection->bytes.empty() ? limits_.idleTime : limits_.headTime);
        if (HeadIn(connection->bytes, limits_.headBytes)) Dispatch(*connection);
        break;
    }
  }
}

void HttpFront::End(Connection& connection, Clock::time_point now) {
  shutdown(connection.fd, SHUT_WR);
  connection.lingering = true;
  connection.bytes.clear();
  connection.deadline = now + kLinger;
}

void HttpFront::Close(Connection& connection) {
  if (connection.fd < 0) return;
  close(connection.fd);
  connection.fd = -1;
  const auto known = perAddress_.find(connection.address);
  if (known != perAddress_.end() && --known->second == 0) perAddress_.erase(known);
  --open_;
  roomAwaited_ = false;
}

void HttpFront::Work() {
  for (;;) {
    Connection* connection = nullptr;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return workersStop_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      connection = waiting_.front();
      waiting_.pop_front();
    }
    Answer(*connection);
    // A client that goes on at once is answered here again, sparing its
    // request the hand-over to the front thread and back.
    while (connection->after == Connection::After::kKeep && !workersStop_ && NextHeadArrives(*connection))
      Answer(*connection);
    {
      std::lock_guard lock(mutex_);
      answered_.push_back(connection);
    }
    Wake();
  }
}

bool HttpFront::NextHeadArrives(Connection& connection) {
  const Clock::time_point until = Clock::now() + kFollowOn;
  while (!HeadIn(connection.bytes, limits_.headBytes)) {
    if (!Ready(connection.fd, POLLIN, until)) return false;
    char chunk[4096];
    const ssize_t n = recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      connection.after = Connection::After::kDrop;
      return false;
    }
    connection.bytes.append(chunk, std::size_t(n));
  }
  return true;
}

void HttpFront::Answer(Connection& connection) {
  ConnectionStream stream(connection.fd, connection.address, connection.port, std::move(connection.bytes), limits_);
  tEndsConnection = false;
  bool clientEnds = false;
  const bool last = ++connection.served >= limits_.requestsPerConnection;
  bool answered = false;
  try {
    answered = process_request(stream, last, clientEnds, nullptr);
  } catch (...) {
    answered = false;
  }
  connection.bytes = stream.Unread();
  connection.after = !answered                              ? Connection::After::kDrop
                     : last || clientEnds || tEndsConnection ? Connection::After::kEnd
                                                            : Connection::After::kKeep;
}
