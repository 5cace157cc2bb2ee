#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tallowin {

// A plain UDP socket bound to 127.0.0.1:`port` that receives whole datagrams, standing in for
// the program that takes the studio's outgoing tracker message.
class UdpListener {
 public:
  explicit UdpListener(std::uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ =
        fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~UdpListener() {
    if (fd_ >= 0) close(fd_);
  }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  bool bound() const { return bound_; }

  // The next datagram, or nothing after `timeout_ms` without one.
  std::optional<std::string> Receive(int timeout_ms = 1000) {
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char buffer[65536];
    const ssize_t length = recv(fd_, buffer, sizeof(buffer), 0);
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
  }

  // Drops every datagram already queued.
  void Drain() {
    char buffer[65536];
    while (recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) {
    }
  }

 private:
  int fd_;
  bool bound_ = false;
};

}  // namespace tallowin
