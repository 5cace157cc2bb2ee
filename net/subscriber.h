#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net/udp_socket.h"

namespace tallowin {

// Called on the receive thread with the subscriber's buffer: the datagram (at least one byte)
// followed by zero bytes up to the buffer size. The length is not passed. The bytes belong to
// the subscriber and are valid only during the call.
using SubscriberCallback = std::function<void(std::uint8_t*)>;

// Receives datagrams on one local port and hands each to the callback on a background thread.
//
// Threads and ownership:
// - The owner's thread constructs, calls SetCallback() (before Start()), Start(), Stop() and
//   destroys the object. The object owns its receive thread and joins it in the destructor.
// - The receive thread (started by Start(), running Run()) owns the buffer and is the only one
//   that reads the socket and calls the callback; the callback's owner guards what it touches.
// - The stop flag is the only state both threads touch (atomic). No locks.
// - Stop() raises the flag and shuts the socket down for reading, which makes a waiting receive
//   return at once; the shutdown state persists, so a Stop() that lands just before the thread
//   enters the receive also ends it at once. The thread blocks between datagrams; no time-outs.
// - A datagram longer than the buffer is dropped whole; one of zero bytes reaches no callback.
class Subscriber {
 public:
  Subscriber(std::uint16_t port, int buffer_size);
  // Stops the receive thread if it is still running, joins it, then closes the socket.
  ~Subscriber();
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  // Replaces the callback. Without one, received text is printed on standard output.
  void SetCallback(SubscriberCallback callback);
  // Starts the receive thread (once per object; later calls do nothing).
  void Start();
  // The receive loop, the body of the receive thread; returns after Stop().
  void Run();
  // Makes the receive thread leave its loop without waiting for more traffic. A callback that
  // is already running finishes first. Safe to call more than once, and before Start().
  void Stop();

 private:
  void Deliver(int received);

  std::shared_ptr<UdpSocket> socket_;
  std::uint16_t port_;
  int buffer_size_;
  std::vector<std::uint8_t> buffer_;
  SubscriberCallback callback_;
  std::thread thread_;
  std::atomic<bool> stop_flag_{false};
};

}  // namespace tallowin
