#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_process.h"
#include "app/tests/udp_helpers.h"
#include "gfx/tests/window_required.h"

namespace tallowin {
namespace {

using Clock = std::chrono::steady_clock;

// A tracker packet: 'Q', id, stamp, quaternion w x y z, status value, battery, temperature,
// flag; 35 bytes, little-endian.
std::vector<std::uint8_t> Packet(std::uint8_t kind, std::uint8_t id, float w, float x, float y,
                                 float z) {
  std::vector<std::uint8_t> bytes(35, 0);
  bytes[0] = kind;
  bytes[1] = id;
  const float values[] = {w, x, y, z, 0.0f, 80.0f, 30.0f};
  std::memcpy(bytes.data() + 6, values, sizeof(values));
  return bytes;
}

// The published poses of the rest skeleton with the shipped measurements: each device sits at
// its joint's rest position plus the mounting offset, turned into the runtime's axes (x, z, -y)
// with the identity rotation written as the quaternion of R_W_vr^T.
struct Expected {
  int id;
  const char* role;
  double pos[3];
};
const Expected kRest[] = {
    {3, "Waist", {0.06, 0.926f, 0.0}},
    {6, "LeftAnkle", {0.03, 0.068f, -0.07f}},
    {7, "RightAnkle", {0.03, 0.068f, 0.07f}},
};

// Checks that one datagram is the rest-pose message.
void ExpectRestMessage(const std::string& text) {
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(message.is_discarded()) << text;
  ASSERT_EQ(message["trackers"].size(), 3u) << text;
  for (std::size_t i = 0; i < 3; ++i) {
    const nlohmann::json& element = message["trackers"][i];
    EXPECT_EQ(element["id"], kRest[i].id) << text;
    EXPECT_EQ(element["role"], kRest[i].role) << text;
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_TRUE(element["pos"][k].is_number()) << text;
      EXPECT_NEAR(element["pos"][k].get<double>(), kRest[i].pos[k], 1e-6) << text;
    }
    const double q[] = {std::sqrt(0.5), -std::sqrt(0.5), 0.0, 0.0};
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_TRUE(element["q"][k].is_number()) << text;
      EXPECT_NEAR(element["q"][k].get<double>(), q[k], 1e-12) << text;
    }
  }
}

class MessageEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      TALLOWIN_WINDOW_UNAVAILABLE("no display for the studio window");
    }
  }

  // Receives for `duration`; checks every message and returns how many arrived. A frame may
  // take seconds under the sanitizers' slow-down, so a message may be that late.
  int ReceiveRestMessages(testing::BoundUdpPort& listener, Clock::duration duration) {
    int count = 0;
    const Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
      const std::optional<std::string> text = listener.Receive(std::chrono::milliseconds(5000));
      EXPECT_TRUE(text.has_value()) << "no message for five seconds";
      if (!text) break;
      ExpectRestMessage(*text);
      if (::testing::Test::HasFailure()) break;
      ++count;
    }
    return count;
  }
};

TEST_F(MessageEndToEndTest, OneRestMessagePerFrameThroughBadPacketsUntilSigterm) {
  testing::TempRunFolder folder;
  testing::BoundUdpPort listener(30030);
  ASSERT_TRUE(listener.bound()) << "port 30030 is taken";
  testing::StudioProcess studio(folder.run());

  // The first frame sends the first message; the second follows once the first frame has been
  // drawn, which compiles the shaders.
  for (int frame = 0; frame < 2; ++frame) {
    const std::optional<std::string> text = listener.Receive(std::chrono::milliseconds(30000));
    ASSERT_TRUE(text.has_value()) << "frame " << frame << "\n" << studio.Stderr();
    ExpectRestMessage(*text);
  }
  ASSERT_TRUE(studio.WaitForStdout("Run tracker server ......\n", std::chrono::seconds(5)));

  // The window loop is paced to 60 frames a second at most, one message per frame.
  const auto window = std::chrono::seconds(2);
  const Clock::time_point start = Clock::now();
  const int count = ReceiveRestMessages(listener, window);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(count, 60.0 * seconds * 1.1 + 2) << count << " in " << seconds << " s";
  EXPECT_GE(count, 4) << count << " in " << seconds << " s";

  // Malformed and hostile packets on every tracker port.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::uint16_t port = 30013; port <= 30020; ++port) {
    const std::uint8_t id = static_cast<std::uint8_t>(port - 30010);
    testing::SendDatagram(port, Packet('q', id, 1, 0, 0, 0));  // wrong kind
    testing::SendDatagram(port, Packet('Q', 11, 1, 0, 0, 0));  // unknown id
    testing::SendDatagram(port, {'Q', id});                    // short
    std::vector<std::uint8_t> oversized = Packet('Q', id, 1, 0, 0, 0);
    oversized.resize(2000, 0xff);
    testing::SendDatagram(port, oversized);                        // longer than the buffer
    testing::SendDatagram(port, Packet('Q', id, nan, nan, 0, 0));  // NaN orientation
  }
  EXPECT_TRUE(studio.WaitForStderr("unrecognized tracker id: \\x0b\n", std::chrono::seconds(5)));
  listener.Drain();
  EXPECT_GE(ReceiveRestMessages(listener, std::chrono::seconds(1)), 1);

  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(std::chrono::seconds(20)), 0) << studio.Stderr();
  EXPECT_NE(studio.Stdout().find("Exit!\n"), std::string::npos);
}

}  // namespace
}  // namespace tallowin
