#include "net/udp_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "net/tests/free_port.h"
#include "net/tests/stream_capture.h"

namespace tallowin {
namespace {

// The message names the port and the system's reason, so that a user sees that another program
// (most often a second studio) holds it.
TEST(UdpSocketDeathTest, BindingAPortInUseEndsTheProcessNamingPortAndReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::uint16_t port = FreeUdpPort();
  UdpSocket first;
  first.Bind(port);
  // The death test's child runs this test again and takes a port of its own; it says which.
  const auto names_the_held_port = [](const std::string& err) {
    unsigned held = 0;
    return std::sscanf(err.c_str(), "holding %u\n", &held) == 1 &&
           err.find("bind failed with error code: " + std::to_string(EADDRINUSE) + " (port " +
                    std::to_string(held) + ": " + std::strerror(EADDRINUSE) + ")\n") !=
               std::string::npos;
  };
  EXPECT_EXIT(
      {
        std::cerr << "holding " << port << std::endl;
        UdpSocket second;
        second.Bind(port);
      },
      testing::ExitedWithCode(1), testing::Truly(names_the_held_port));
}

TEST(UdpSocketDeathTest, TextThatIsNotAnAddressIsReportedAndTheSendFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UdpSocket socket;
  {
    StreamCapture err(std::cerr);
    socket.SetAddress("localhost.invalid", 30030);
    EXPECT_EQ(err.Text(), "not a dotted IPv4 address: \"localhost.invalid\"\n");
  }
  // Never delivered to some other host: the peer is the broadcast address, which a socket
  // without broadcast permission cannot send to.
  EXPECT_EXIT(socket.Send("x", 1), testing::ExitedWithCode(1),
              "sendto\\(\\) failed with error code: [0-9]+");
}

TEST(UdpSocketDeathTest, NegativeSendLengthEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UdpSocket socket;
  EXPECT_EXIT(socket.SendTo(Loopback(FreeUdpPort()), "x", -1), testing::ExitedWithCode(1),
              "sendto\\(\\) failed with error code: [0-9]+");
}

TEST(UdpSocketTest, PrintsCreationAndAddress) {
  StreamCapture out(std::cout);
  UdpSocket socket;
  socket.SetAddress("127.0.0.1", 30030);
  EXPECT_EQ(out.Text(), "socket created!\nsocket set address: 127.0.0.1 : 30030\n");
}

TEST(UdpSocketTest, SendBeforeSetAddressIsRefusedThenWorksOnceAddressed) {
  const std::uint16_t port = FreeUdpPort();
  UdpSocket receiver;
  receiver.Bind(port);
  UdpSocket sender;
  {
    StreamCapture err(std::cerr);
    sender.Send("a", 1);
    EXPECT_EQ(err.Text(), "Shall set address before Send()\n");
  }
  sender.SetAddress("127.0.0.1", port);
  sender.Send("b", 1);
  char byte = 0;
  ASSERT_EQ(receiver.Receive(&byte, 1), 1);
  EXPECT_EQ(byte, 'b');
}

struct ReceiveCase {
  int datagram_size;
  int size;
  int flags;
  int expected_result;
};

TEST(UdpSocketTest, ReceiveReturnsTheCallsResultAndStaysInsideTheBuffer) {
  const ReceiveCase cases[] = {
      {0, 64, 0, 0},              // an empty datagram is a receive of 0 bytes
      {35, 64, 0, 35},            //
      {64, 64, 0, 64},            //
      {100, 64, 0, 64},           // cut short without notice...
      {100, 64, MSG_TRUNC, 100},  // ...unless asked for the full length
      {35, -1, 0, 0},             // a negative size writes nothing
  };
  constexpr char kUntouched = '#';
  const std::uint16_t port = FreeUdpPort();
  UdpSocket receiver;
  receiver.Bind(port);
  UdpSocket sender;
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "datagram " << c.datagram_size << ", size " << c.size << ", flags " << c.flags);
    const std::vector<char> datagram(c.datagram_size, 'q');
    std::vector<char> buffer(128, kUntouched);
    sender.SendTo(Loopback(port), datagram.data(), c.datagram_size);
    EXPECT_EQ(receiver.Receive(buffer.data(), c.size, c.flags), c.expected_result);
    const std::size_t written =
        static_cast<std::size_t>(std::min(c.datagram_size, std::max(c.size, 0)));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'q'), static_cast<long>(written));
    EXPECT_EQ(std::count(buffer.begin() + written, buffer.end(), kUntouched),
              static_cast<long>(buffer.size() - written));
  }
}

TEST(UdpSocketTest, CloseThenDestructionClosesOnce) {
  auto closed = std::make_unique<UdpSocket>();
  closed->Close();
  closed->Close();
  // The descriptor number just released goes to the next socket; a second close by the first
  // object's destructor would take it away from this one.
  const std::uint16_t port = FreeUdpPort();
  UdpSocket live;
  live.Bind(port);
  closed.reset();
  live.SendTo(Loopback(port), "z", 1);
  char byte = 0;
  ASSERT_EQ(live.Receive(&byte, 1), 1);
  EXPECT_EQ(byte, 'z');
}

}  // namespace
}  // namespace tallowin
