/*
 * Two UDP helpers for tests. SendDatagram sends one datagram to the loopback port from a throwaway
 * socket. BoundUdpPort holds a socket bound to the port on all interfaces for its lifetime:
 * Receive waits with poll and then reads one whole datagram, and Drain discards those already
 * queued without blocking. When the bind failed, Receive returns nothing and Drain does nothing.
 */
#include "app/tests/udp_helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowin::testing {
namespace {

// `ip` must already be in network byte order; only the port is converted here.
sockaddr_in Address(in_addr_t ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = ip;
  return address;
}

}  // namespace

void SendDatagram(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // On failure the ASSERT returns from SendDatagram without sending.
  ASSERT_GE(fd, 0);
  const sockaddr_in peer = Address(htonl(INADDR_LOOPBACK), port);
  EXPECT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                   sizeof(peer)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

BoundUdpPort::BoundUdpPort(std::uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
  const sockaddr_in local = Address(htonl(INADDR_ANY), port);
  bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

std::optional<std::string> BoundUdpPort::Receive(std::chrono::milliseconds timeout) {
  if (!bound_) return std::nullopt;
  pollfd readable{fd_, POLLIN, 0};
  // poll returns 1 only when the socket is readable; 0 on timeout and −1 on error both give
  // nothing.
  if (poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  // 65536 bytes holds any UDP datagram, and the string is shrunk to the length received.
  std::string datagram(65536, '\0');
  const ssize_t length = recv(fd_, datagram.data(), datagram.size(), 0);
  if (length < 0) return std::nullopt;
  datagram.resize(static_cast<std::size_t>(length));
  return datagram;
}

void BoundUdpPort::Drain() {
  char datagram[65536];
  // With MSG_DONTWAIT, recv fails as soon as the queue is empty, which ends the loop.
  while (bound_ && recv(fd_, datagram, sizeof(datagram), MSG_DONTWAIT) >= 0) {
  }
}

BoundUdpPort::~BoundUdpPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace tallowin::testing
