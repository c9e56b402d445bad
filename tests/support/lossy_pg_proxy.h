// A proxy on a socket of its own in front of the private PostgreSQL server
// (tests/support/pg_server.h), through which a test connects the host, and
// which loses a COMMIT's answer on purpose, as a network or a server that
// goes away may: before the COMMIT reaches the server, or after the server
// has committed and answered. The connection is then closed on both sides;
// with `refuseAfter`, the proxy takes no further connection, so that nobody
// can ask the server how the transaction ended. Everything else passes as it
// is. Bounded: every wait polls with a timeout and ends with the proxy.
#pragma once

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/text_types.h"
#include "tests/support/scratch_dir.h"

namespace pg_test {

class LossyProxy {
 public:
  enum class Loss { kNone, kCommitUnsent, kCommitAnswer };

  // In front of the server that `serverConninfo` reaches through its socket folder.
  explicit LossyProxy(const String& serverConninfo) {
    String folder, port = "5432";
    PQconninfoOption* options = PQconninfoParse(serverConninfo.c_str(), nullptr);
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
      if (!o->val || !*o->val) continue;
      if (std::strcmp(o->keyword, "host") == 0) folder = o->val;
      if (std::strcmp(o->keyword, "port") == 0) port = o->val;
    }
    PQconninfoFree(options);
    if (folder.empty() || folder[0] != '/') throw std::runtime_error("The server is not reached through a socket folder");
    server_ = folder + "/.s.PGSQL." + port;
    port_ = port;
    listener_ = Listen(dir_ / (".s.PGSQL." + port));
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~LossyProxy() {
    stop_ = true;
    acceptor_.join();
    const std::scoped_lock lock(lock_);
    for (std::thread& t : connections_) t.join();
  }
  LossyProxy(const LossyProxy&) = delete;
  LossyProxy& operator=(const LossyProxy&) = delete;

  // `conninfo` (of a database on the server) through the proxy.
  String Through(const String& conninfo) const { return conninfo + " host=" + dir_.Name() + " port=" + port_; }
  // The next COMMIT of any connection is lost so.
  void LoseNextCommit(Loss loss, bool refuseAfter = false) {
    refuseAfter_ = refuseAfter;
    loss_ = loss;
  }
  bool Lost() const { return lost_; }

 private:
  static int Listen(const String& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
      throw std::runtime_error("The proxy cannot listen on " + path);
    return fd;
  }
  int ConnectToServer() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server_.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= std::size_t(n);
    }
    return true;
  }
  static std::uint32_t BigEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  }

  void Accept() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      if (refusing_) {
        ::close(client);
        continue;
      }
      const std::scoped_lock lock(lock_);
      connections_.emplace_back([this, client] { Serve(client); });
    }
    ::close(listener_);
  }

  // Forwards both ways, the client's messages whole, until either side ends.
  void Serve(int client) {
    const int server = ConnectToServer();
    std::string pending;  // of the client, not yet a whole message
    bool started = false;  // the startup message has passed
    char buffer[65536];
    while (server >= 0 && !stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[1].revents) {
        const ssize_t n = ::read(server, buffer, sizeof buffer);
        if (n <= 0 || !WriteAll(client, buffer, std::size_t(n))) break;
      }
      if (!fds[0].revents) continue;
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, std::size_t(n));
      bool open = true;
      while (open) {
        // The startup and SSL requests have no type byte; every later message has.
        const std::size_t head = started ? 1 : 0;
        if (pending.size() < head + 4) break;
        const std::size_t size = head + BigEndian(pending.data() + head);
        if (pending.size() < size) break;
        const std::string message = pending.substr(0, size);
        pending.erase(0, size);
        // An SSL or GSS request comes before the startup message.
        if (!started) {
          const std::uint32_t code = size < 8 ? 0 : BigEndian(message.data() + 4);
          started = code != 80877103 && code != 80877104;
        }
        open = Pass(message, server);
      }
      if (!open) break;
    }
    if (server >= 0) ::close(server);
    ::close(client);
  }

  // Sends one message of the client on; false when the connection is to end.
  bool Pass(const std::string& message, int server) {
    static const std::string kCommit = std::string("Q") + '\0' + '\0' + '\0' + char(4 + 7) + "COMMIT" + '\0';
    Loss loss = loss_;
    if (message != kCommit || loss == Loss::kNone || !loss_.compare_exchange_strong(loss, Loss::kNone))
      return WriteAll(server, message.data(), message.size());
    if (loss == Loss::kCommitAnswer) {
      if (!WriteAll(server, message.data(), message.size())) return false;
      AwaitReady(server);
    }
    refusing_ = refuseAfter_.load();
    lost_ = true;
    return false;
  }

  // Reads the server's answers until it is ready for the next query.
  void AwaitReady(int server) {
    std::string answer;
    char buffer[4096];
    for (int polls = 0; polls < 200 && !stop_; ++polls) {
      pollfd wait{server, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const ssize_t n = ::read(server, buffer, sizeof buffer);
      if (n <= 0) return;
      answer.append(buffer, std::size_t(n));
      for (std::size_t at = 0; answer.size() >= at + 5;) {
        const std::size_t size = 1 + BigEndian(answer.data() + at + 1);
        if (answer.size() < at + size) break;
        if (answer[at] == 'Z') return;
        at += size;
      }
    }
  }

  ScratchDir dir_;
  String server_, port_;
  int listener_ = -1;
  std::atomic<bool> stop_{false}, refusing_{false}, refuseAfter_{false}, lost_{false};
  std::atomic<Loss> loss_{Loss::kNone};
  std::mutex lock_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace pg_test
