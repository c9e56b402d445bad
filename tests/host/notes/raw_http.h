// HTTP over raw sockets for the viewer's tests: a connection from a
// loopback address of the test's choosing, bytes sent as they stand, and
// what comes back within a bounded time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

namespace qavtest {

// A TCP connection to the server from a loopback address of its own.
class Connection {
 public:
  Connection(int port, const std::string& from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Open() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  bool Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }
  // What arrives within `time`; `ended` says whether the server closed.
  std::string Receive(std::chrono::milliseconds time, bool* ended = nullptr) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + time;
    bool closed = false;
    while (!closed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd polled{fd_, POLLIN, 0};
      if (left <= 0 || poll(&polled, 1, int(left)) <= 0) break;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) closed = true;
      else got.append(chunk, std::size_t(n));
    }
    if (ended) *ended = closed;
    return got;
  }
  // The first answer whole: its head and a body of its Content-Length (none
  // for an answer to HEAD).
  std::string ReceiveAnswer(std::chrono::milliseconds time, bool toHead = false) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
      const std::size_t head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::smatch length;
        const std::string headers = got.substr(0, head);
        const std::size_t body = !toHead && std::regex_search(headers, length, std::regex("Content-Length: (\\d+)"))
                                     ? std::stoul(length[1]) : 0;
        if (got.size() >= head + 4 + body) return got;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd polled{fd_, POLLIN, 0};
      if (left <= 0 || poll(&polled, 1, int(left)) <= 0) return got;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return got;
      got.append(chunk, std::size_t(n));
    }
  }

 private:
  int fd_ = -1;
};

// How many answers `text` holds.
inline std::size_t Answers(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++count;
  return count;
}

// The status of the answer that `answer` begins with; 0 when it is none.
inline int Status(const std::string& answer) { return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0; }

}  // namespace qavtest
