#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tallowin::testing {

// Sends one datagram to 127.0.0.1:`port` from a fresh socket.
void SendDatagram(std::uint16_t port, const std::vector<std::uint8_t>& bytes);

// A UDP socket bound to `port` on 0.0.0.0 for its lifetime, as the studio binds its ports.
// bound() is false when the port is taken.
class BoundUdpPort {
 public:
  explicit BoundUdpPort(std::uint16_t port);
  ~BoundUdpPort();
  BoundUdpPort(const BoundUdpPort&) = delete;
  BoundUdpPort& operator=(const BoundUdpPort&) = delete;

  bool bound() const { return bound_; }
  // Waits up to `timeout` for one datagram and drops it; false when none came.
  bool ReceiveOne(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace tallowin::testing
