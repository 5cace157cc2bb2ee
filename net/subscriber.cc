#include "net/subscriber.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace tallowin {

Subscriber::Subscriber(std::uint16_t port, int buffer_size)
    : socket_(std::make_shared<UdpSocket>()),
      port_(port),
      buffer_size_(std::max(buffer_size, 0)),
      buffer_(static_cast<std::size_t>(buffer_size_), 0) {
  if (buffer_size < 0) {
    std::cerr << "subscriber buffer size " << buffer_size << " is negative; using 0\n";
  }
  socket_->Bind(port_);
}

Subscriber::~Subscriber() {
  Stop();
  if (thread_.joinable()) thread_.join();
  socket_->Close();
}

void Subscriber::SetCallback(SubscriberCallback callback) { callback_ = std::move(callback); }

void Subscriber::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread(&Subscriber::Run, this);
  std::cout << "subscriber running, port: " << port_ << std::endl;
}

void Subscriber::Run() {
  while (true) {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    // MSG_TRUNC makes the result the datagram's full length, so a datagram that did not fit is
    // recognised and dropped instead of being handed on cut short.
    const int received = socket_->Receive(buffer_.data(), buffer_size_, MSG_TRUNC);
    // A datagram still queued when Stop() came is not handed on: after Stop() no new callback
    // starts, unless the thread was already past this check.
    if (stop_flag_.load()) break;
    if (received > 0 && received <= buffer_size_) Deliver(received);
  }
}

void Subscriber::Stop() {
  if (!stop_flag_.exchange(true)) socket_->ShutdownReceive();
}

void Subscriber::Deliver(int received) {
  if (callback_) {
    callback_(buffer_.data());
    return;
  }
  const char* text = reinterpret_cast<const char*>(buffer_.data());
  const std::size_t length = strnlen(text, static_cast<std::size_t>(received));
  std::cout << "received data: " << std::string(text, length) << "\n";
}

}  // namespace tallowin
