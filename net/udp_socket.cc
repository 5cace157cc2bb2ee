#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace tallowin {
namespace {

// POSIX sockets need no library start-up or clean-up; the steps stay so that every socket
// starts and cleans up exactly once, as on platforms that need them.
bool StartSocketLibrary() { return true; }
void CleanUpSocketLibrary() {}

[[noreturn]] void Fail(const char* message) {
  const int code = errno;
  std::cerr << message << code << "\n";
  std::exit(1);
}

}  // namespace

UdpSocket::UdpSocket() {
  address_set_ = false;
  if (!StartSocketLibrary()) Fail("WSA startup failed with error code: ");
  library_started_ = true;
  sock_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (sock_ < 0) Fail("open socket failed: ");
  std::cout << "socket created!\n";
}

UdpSocket::~UdpSocket() { Close(); }

void UdpSocket::Bind(std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(sock_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    // The code alone leaves a user guessing which port and why (most often another studio
    // holds it): both follow in brackets.
    const int code = errno;
    std::cerr << "bind failed with error code: " << code << " (port " << port << ": "
              << std::strerror(code) << ")\n";
    std::exit(1);
  }
  std::cout << "socket bind to port: " << port << std::endl;
}

void UdpSocket::SetAddress(const std::string& ip, std::uint16_t port) {
  address_ = sockaddr_in{};
  address_.sin_family = AF_INET;
  address_.sin_port = htons(port);
  // Text that is not a dotted IPv4 address leaves the peer at 255.255.255.255, the address the
  // classic conversion yields for bad text; sending there fails loudly rather than reaching a
  // wrong host.
  if (::inet_pton(AF_INET, ip.c_str(), &address_.sin_addr) != 1) {
    std::cerr << "not a dotted IPv4 address: \"" << ip << "\"\n";
    address_.sin_addr.s_addr = htonl(INADDR_NONE);
  }
  address_set_ = true;
  std::cout << "socket set address: " << ip << " : " << port << std::endl;
}

void UdpSocket::Send(const void* data, int length, int flags) {
  if (!address_set_) {
    std::cerr << "Shall set address before Send()\n";
    return;
  }
  SendTo(address_, data, length, flags);
}

void UdpSocket::SendTo(const sockaddr_in& peer, const void* data, int length, int flags) {
  // A negative length becomes a size no datagram can have, so the send fails (EMSGSIZE) and
  // ends the process like any other failed send instead of going out as something else.
  const ssize_t sent = ::sendto(sock_, data, static_cast<std::size_t>(length), flags,
                                reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
  if (sent < 0) Fail("sendto() failed with error code: ");
}

int UdpSocket::Receive(void* buffer, int size, int flags) {
  // A negative size must not turn into a huge one that lets the kernel write past the buffer.
  sockaddr_in sender{};
  socklen_t sender_length = sizeof(sender);
  return static_cast<int>(::recvfrom(sock_, buffer, size < 0 ? 0 : static_cast<std::size_t>(size),
                                     flags, reinterpret_cast<sockaddr*>(&sender), &sender_length));
}

void UdpSocket::ShutdownReceive() {
  // On an unconnected UDP socket Linux reports ENOTCONN but still marks the socket shut for
  // reading and wakes its waiting receivers, which is all that is wanted here.
  if (sock_ >= 0) ::shutdown(sock_, SHUT_RD);
}

void UdpSocket::Close() {
  if (sock_ >= 0) {
    ::close(sock_);
    sock_ = -1;
  }
  if (library_started_) {
    CleanUpSocketLibrary();
    library_started_ = false;
  }
}

}  // namespace tallowin
