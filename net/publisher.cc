/*
 * Holds a socket aimed once, at construction, at a fixed IPv4 peer; Send() passes bytes through,
 * and destruction closes the socket.
 */
#include "net/publisher.h"

namespace tallowin {

Publisher::Publisher(const std::string& ip, std::uint16_t port)
    : socket_(std::make_shared<UdpSocket>()), ip_(ip), port_(port) {
  socket_->SetAddress(ip_, port_);
}

Publisher::~Publisher() { socket_->Close(); }

void Publisher::Send(const void* data, int length) { socket_->Send(data, length, 0); }

}  // namespace tallowin
