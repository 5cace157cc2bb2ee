#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace tallowin {

// One blocking IPv4 UDP socket: opened by the constructor, optionally bound to a local port for
// receiving and/or given one peer address for sending, closed once by Close() or destruction.
// The only place in the system that calls the socket interface.
//
// Every socket failure except in receiving is fatal: the message and errno go to standard error
// and the process ends with exit code 1.
//
// Threads: no lock. One thread at a time may receive (a Subscriber's receive thread); binding,
// addressing, sending, ShutdownReceive() and Close() happen on the thread that owns the object.
// ShutdownReceive() may run while another thread waits in Receive(); Close() must not.
class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds to `port` on every local IPv4 address (0.0.0.0).
  void Bind(std::uint16_t port);
  // Sets the peer that Send() sends to. `ip` is dotted IPv4 text, e.g. "127.0.0.1".
  void SetAddress(const std::string& ip, std::uint16_t port);
  // Sends one datagram to the peer set by SetAddress(); without one, prints a message and sends
  // nothing.
  void Send(const void* data, int length, int flags = 0);
  void SendTo(const sockaddr_in& peer, const void* data, int length, int flags = 0);
  // Waits for one datagram; returns the receive call's result unchanged (byte count, or -1).
  // With MSG_TRUNC in `flags` the count is the datagram's full length, even if larger than
  // `size`. Returns 0 at once, without a datagram, once ShutdownReceive() has run.
  int Receive(void* buffer, int size, int flags = 0);
  // Makes a waiting Receive() return 0 at once, and every later one too (shutdown for reading;
  // the shutdown state stays in the socket, so there is no window in which a wake-up is lost).
  void ShutdownReceive();
  // Closes the socket; a second call and the destructor then do nothing.
  void Close();

 private:
  int sock_ = -1;
  sockaddr_in address_{};
  bool address_set_ = false;
  bool library_started_ = false;
};

}  // namespace tallowin
