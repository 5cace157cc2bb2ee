#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallowin::testing {

// Sends one datagram to 127.0.0.1:`port` from a fresh socket.
void SendDatagram(std::uint16_t port, const std::vector<std::uint8_t>& bytes);

// A UDP socket bound to `port` on 0.0.0.0 for its lifetime, as the studio binds its ports: it
// holds a port to make the studio's bind fail, or takes the studio's outgoing messages.
// bound() is false when the port is taken.
class BoundUdpPort {
 public:
  explicit BoundUdpPort(std::uint16_t port);
  ~BoundUdpPort();
  BoundUdpPort(const BoundUdpPort&) = delete;
  BoundUdpPort& operator=(const BoundUdpPort&) = delete;

  bool bound() const { return bound_; }
  // The next whole datagram, or nothing after `timeout` without one.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(1));
  // Drops every datagram already queued.
  void Drain();

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace tallowin::testing
