// The real studio on a skeleton without hands and without a right foot: the trackers bound to
// the missing joints stay unbound, and the studio runs, calibrates and publishes as a user
// drives it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_end_to_end_test.h"
#include "app/tests/studio_process.h"
#include "app/tests/studio_window.h"
#include "app/tests/udp_helpers.h"

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using testing::CountOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Used both for the studio's start-up and for its exit after SIGTERM.
constexpr auto kStartUp = 60s;

// A 35-byte tracker packet: 'Q', id, stamp, quaternion w x y z, status value, battery,
// temperature, flag; little-endian.
std::vector<std::uint8_t> Packet(std::uint8_t id, const Eigen::Quaterniond& q) {
  // Bytes 2 to 5, the stamp, and byte 34, the flag, stay zero.
  std::vector<std::uint8_t> bytes(35, 0);
  bytes[0] = 'Q';
  bytes[1] = id;
  const float values[] = {static_cast<float>(q.w()),
                          static_cast<float>(q.x()),
                          static_cast<float>(q.y()),
                          static_cast<float>(q.z()),
                          0.0f,
                          80.0f,
                          30.0f};
  // The seven floats (w, x, y, z, status value 0, battery 80, temperature 30) fill bytes 6 to 33.
  std::memcpy(bytes.data() + 6, values, sizeof(values));
  return bytes;
}

Eigen::Quaterniond Turn(double degrees, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * EIGEN_PI / 180.0, axis.normalized()));
}

using UnboundTrackerEndToEndTest = testing::StudioEndToEndTest;

TEST_F(UnboundTrackerEndToEndTest, ASkeletonWithoutHandsOrRightFootRunsCalibratesAndPublishes) {
  testing::TempRunFolder folder;
  // With these joints gone, LeftHand, RightHand and RightFoot have no joint to bind to.
  testing::RemoveJoints(folder.run(), {"left_carpus", "right_carpus", "right_ankle", "right_toe"});
  testing::StudioProcess studio(folder.run());
  // Describe() adds the exit status, both outputs and the sanitizer log to any failure message.
  ASSERT_TRUE(Frames(1)) << studio.Describe();
  ASSERT_TRUE(studio.WaitForStdout("subscriber running, port: 30020", kStartUp))
      << studio.Describe();
  for (const char* line :
       {"no joint \"left_carpus\": tracker \"LeftHand\" is bound to no joint\n",
        "no joint \"right_carpus\": tracker \"RightHand\" is bound to no joint\n",
        "no joint \"right_ankle\": tracker \"RightFoot\" is bound to no joint\n"}) {
    EXPECT_THAT(studio.Stderr(), HasSubstr(line));
  }

  // Every body tracker streams, the hands too (their packets carry ids 1 and 2): still at the
  // T-pose, swung about the sideways axis at the S-pose, moving after calibration.
  enum Phase { kTPose, kSPose, kMoving };
  // Written by the test thread and read by the feed thread on each tick.
  std::atomic<int> phase{kTPose};
  std::atomic<bool> stop{false};
  std::thread feed([&] {
    const Clock::time_point start = Clock::now();
    // Ticks are scheduled every 10 ms from the start, and sleep_until aims at the next tick, so
    // the time spent sending does not lower the 100 Hz rate.
    for (Clock::time_point tick = start; !stop.load(); tick += 10ms) {
      const double t = std::chrono::duration<double>(Clock::now() - start).count();
      for (int id = 1; id <= 10; ++id) {
        Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
        if (phase.load() == kSPose) q = Turn(60, Eigen::Vector3d::UnitY());
        if (phase.load() == kMoving)
          q = Turn(60 + 30 * std::sin(4 * t + id), Eigen::Vector3d(1, 0.5, 2));
        // Ids 1, 2 and 3 all go to port 30013; ids 4 to 10 go to 30014 to 30020.
        const std::uint16_t port = static_cast<std::uint16_t>(30010 + std::max(id, 3));
        testing::SendDatagram(port, Packet(static_cast<std::uint8_t>(id), q));
      }
      std::this_thread::sleep_until(tick + 10ms);
    }
  });
  // Stops and joins the feed thread on every way out of the test, the early return of a failed
  // ASSERT included; a joinable std::thread destroyed unjoined would call std::terminate.
  struct StopFeed {
    std::atomic<bool>& stop;
    std::thread& feed;
    ~StopFeed() {
      stop = true;
      feed.join();
    }
  } stop_feed{stop, feed};

  testing::StudioWindow window;
  ASSERT_TRUE(window.Find()) << "no window \"Tallowin Studio\" on the display";
  // An ASSERT inside the lambda returns only from the lambda, which is why each call is wrapped in
  // ASSERT_NO_FATAL_FAILURE.
  const auto click = [&](const char* button, const char* answer) {
    ASSERT_TRUE(window.Click(button, [this] { Frames(3); })) << button;
    ASSERT_TRUE(studio.WaitForStdout(answer, 30s)) << button << "\n" << studio.Describe();
  };
  ASSERT_TRUE(Frames(3));
  ASSERT_NO_FATAL_FAILURE(click("Set T-Pose", "Set T-Pose!\n"));
  // The S-pose orientation starts streaming three frames before its button is clicked.
  phase = kSPose;
  ASSERT_TRUE(Frames(3));
  ASSERT_NO_FATAL_FAILURE(click("Set S-Pose", "Set S-Pose!\n"));
  ASSERT_NO_FATAL_FAILURE(click("Calibrate", "Calibrate Success!\n"));
  phase = kMoving;

  // A second of the solve with three unbound trackers active: every message sound.
  messages_.Drain();
  int count = 0;
  // Messages are read for one second of wall time, each wait allowing up to 30 s, and at least two
  // must arrive.
  for (const Clock::time_point end = Clock::now() + 1s; Clock::now() < end; ++count) {
    const std::optional<std::string> text = messages_.Receive(30000ms);
    ASSERT_TRUE(text.has_value()) << "no message\n" << studio.Describe();
    // With exceptions off, invalid JSON gives a discarded value rather than throwing.
    const nlohmann::json message = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << *text;
    ASSERT_EQ(message["trackers"].size(), 3u) << *text;
    for (const nlohmann::json& element : message["trackers"]) {
      Eigen::Vector4d q;
      for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(element["q"][k].is_number()) << *text;
        q[k] = element["q"][k].get<double>();
      }
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(element["pos"][k].is_number()) << *text;
        // Each position coordinate must stay within 5 of the origin, and each quaternion must be
        // of unit length to within 1e-9.
        ASSERT_LT(std::abs(element["pos"][k].get<double>()), 5.0) << *text;
      }
      ASSERT_NEAR(q.norm(), 1.0, 1e-9) << *text;
    }
  }
  EXPECT_GE(count, 2);

  // SIGTERM must end the studio with exit code 0.
  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(kStartUp), std::optional<int>(0)) << studio.Describe();
  const std::string out = studio.Stdout();
  const std::string err = studio.Stderr();
  EXPECT_THAT(out, HasSubstr("tracker: Waist, binding:\n"));
  EXPECT_THAT(out, HasSubstr("Exit!\n"));
  // None of the three unbound trackers prints a binding. Each is told once that it cannot be
  // calibrated, and its "no binding joint" report appears from one to four times.
  for (const std::string name : {"LeftHand", "RightHand", "RightFoot"}) {
    EXPECT_THAT(out, Not(HasSubstr("tracker: " + name + ", binding:")));
    // Said once per calibration, and through the repeat limit in the frames of the solve.
    EXPECT_EQ(CountOf(err, name + ", cannot calibrate: no binding joint, mounting offset kept!\n"),
              1u)
        << err;
    const std::size_t reports = CountOf(err, name + ", no binding joint!");
    EXPECT_GE(reports, 1u) << err;
    EXPECT_LE(reports, 4u) << err;
  }
}

}  // namespace
}  // namespace tallowin
