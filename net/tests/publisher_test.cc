/*
 * Checks that a Publisher prints its setup lines and that each Send() reaches a bound loopback
 * peer as one datagram of exactly the given length.
 */
#include "net/publisher.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <iostream>
#include <string>
#include <vector>

#include "net/tests/free_port.h"
#include "net/tests/stream_capture.h"
#include "net/udp_socket.h"

namespace tallowin {
namespace {

TEST(PublisherTest, EachSendIsOneDatagramOfExactlyTheGivenLength) {
  const std::uint16_t port = FreeUdpPort();
  UdpSocket peer;
  peer.Bind(port);
  const std::string message = "{\"trackers\":[0,1,2,3,4,5,6,7,8,9,]}";  // 35 bytes
  {
    StreamCapture out(std::cout);
    Publisher publisher("127.0.0.1", port);
    EXPECT_EQ(out.Text(),
              "socket created!\nsocket set address: 127.0.0.1 : " + std::to_string(port) + "\n");
    publisher.Send(message.data(), 35);
    publisher.Send(message.data(), 7);  // a prefix of a longer buffer: only the given bytes go
  }
  std::vector<char> buffer(4096, 0);
  // With MSG_TRUNC the result is the datagram's full length, so a datagram longer than 35 bytes
  // would fail here instead of being cut short.
  ASSERT_EQ(peer.Receive(buffer.data(), 4096, MSG_TRUNC), 35);
  EXPECT_EQ(std::string(buffer.data(), 35), message);
  ASSERT_EQ(peer.Receive(buffer.data(), 4096, MSG_TRUNC), 7);
  EXPECT_EQ(std::string(buffer.data(), 7), message.substr(0, 7));
}

}  // namespace
}  // namespace tallowin
