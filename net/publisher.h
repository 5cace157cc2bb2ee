#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/udp_socket.h"

namespace tallowin {

// Sends datagrams to one fixed IPv4 address and port. Send() is called from one thread at a
// time (the owner's); the object starts no thread.
class Publisher {
 public:
  Publisher(const std::string& ip, std::uint16_t port);
  // Closes the socket.
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Sends `length` bytes of `data` as one datagram.
  void Send(const void* data, int length);

 private:
  std::shared_ptr<UdpSocket> socket_;
  std::string ip_;
  std::uint16_t port_;
};

}  // namespace tallowin
