// The real studio under bad input and load, as a user or a hostile host would drive it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <Eigen/Geometry>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_end_to_end_test.h"
#include "app/tests/studio_process.h"
#include "app/tests/studio_window.h"
#include "app/tests/udp_helpers.h"
#include "app/tests/unread_pipe.h"
#include "gfx/tests/window_required.h"

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;
using Datagram = std::vector<std::uint8_t>;

constexpr auto kStartUp = 60s;
#ifdef TALLOWIN_SANITIZED
// Shut-down includes the window teardown and, under AddressSanitizer, the leak check.
constexpr auto kSigtermBudget = 20s;
#else
constexpr auto kSigtermBudget = 2s;
#endif

// A 35-byte tracker packet: 'Q', id, stamp, quaternion w x y z, status value, battery,
// temperature, flag; little-endian.
Datagram OrientationPacket(std::uint8_t id, float w, float x, float y, float z) {
  Datagram bytes(35, 0);
  bytes[0] = 'Q';
  bytes[1] = id;
  const float values[] = {w, x, y, z, 0.0f, 80.0f, 30.0f};
  std::memcpy(bytes.data() + 6, values, sizeof(values));
  return bytes;
}

Datagram OrientationPacket(std::uint8_t id, const Eigen::Quaterniond& q) {
  return OrientationPacket(id, static_cast<float>(q.w()), static_cast<float>(q.x()),
                           static_cast<float>(q.y()), static_cast<float>(q.z()));
}

Eigen::Quaterniond Turn(double degrees, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * EIGEN_PI / 180.0, axis.normalized()));
}

// Tracker traffic from a thread of its own until destruction: every 10 ms one datagram
// `valid(id)` for each body tracker (100 a second each) to port 30010 + id, and
// `bad_per_second` / 100 datagrams `bad(n)` spread over the eight tracker ports.
class TrackerTraffic {
 public:
  TrackerTraffic(std::function<Datagram(int id)> valid, int bad_per_second,
                 std::function<Datagram(int n)> bad)
      : thread_([this, valid = std::move(valid), bad_per_tick = bad_per_second / 100,
                 bad = std::move(bad)] {
          int n = 0;
          for (Clock::time_point tick = Clock::now(); !stop_.load(); tick += 10ms) {
            for (int id = 3; id <= 10; ++id) {
              testing::SendDatagram(static_cast<std::uint16_t>(30010 + id), valid(id));
            }
            for (int i = 0; i < bad_per_tick; ++i, ++n) {
              testing::SendDatagram(static_cast<std::uint16_t>(30013 + n % 8), bad(n));
            }
            std::this_thread::sleep_until(tick + 10ms);
          }
        }) {}
  ~TrackerTraffic() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Kernel drops of the UDP sockets bound to the tracker ports (30013 to 30020), from
// /proc/net/udp of this network namespace: a receive thread that stops taking datagrams makes
// its socket's queue overflow.
long TrackerPortDrops() {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // heading
  long drops = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    const int port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    std::string field, last;
    while (fields >> field) last = field;
    if (port >= 30013 && port <= 30020) drops += std::stol(last);
  }
  return drops;
}

std::size_t LineCount(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

class HardeningEndToEndTest : public testing::StudioEndToEndTest {
 protected:
  void WaitForWindowLoop(testing::StudioProcess& studio) {
    ASSERT_TRUE(Frames(1, kStartUp)) << studio.Describe();
    ASSERT_TRUE(studio.WaitForStdout("subscriber running, port: 30020", kStartUp))
        << studio.Describe();
  }

  // Clicks `button` and waits for `answer` on standard output.
  void Click(testing::StudioProcess& studio, testing::StudioWindow& window,
             const std::string& button, const std::string& answer) {
    ASSERT_TRUE(window.Click(button, [this] { Frames(3); })) << button;
    ASSERT_TRUE(studio.WaitForStdout(answer, 30s)) << button << "\n" << studio.Describe();
  }
};

// A sample without a sound orientation at the T-pose (finite but tiny, zero from a two-byte
// datagram) once turned every later message into nulls or values near 1e77; one of norm 1e30 is
// a sound orientation. After calibration every message stays finite and sane.
TEST_F(HardeningEndToEndTest, UnsoundSamplesAtTheTPoseNeverReachTheMessage) {
  testing::TempRunFolder folder;
  testing::StudioProcess studio(folder.run());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio));

  enum Phase { kTPose, kSPose, kMoving };
  std::atomic<int> phase{kTPose};
  const auto started = Clock::now();
  TrackerTraffic traffic(
      [&](int id) {
        switch (phase.load()) {
          case kTPose:
            if (id == 4) return OrientationPacket(4, 0.0f, 1.18e-38f, 0.0f, 0.0f);
            if (id == 5) return Datagram{'Q', 5};  // the zero quaternion, zero padded
            if (id == 6) return OrientationPacket(6, 1e30f, 0.0f, 0.0f, 0.0f);
            return OrientationPacket(static_cast<std::uint8_t>(id), Eigen::Quaterniond::Identity());
          case kSPose:
            return OrientationPacket(static_cast<std::uint8_t>(id),
                                     Turn(60, Eigen::Vector3d::UnitX()));
          default: {
            const double t = std::chrono::duration<double>(Clock::now() - started).count();
            return OrientationPacket(
                static_cast<std::uint8_t>(id),
                Turn(60 + 40 * std::sin(3 * t + id), Eigen::Vector3d(1, id, 2)));
          }
        }
      },
      0, nullptr);

  testing::StudioWindow window;
  ASSERT_TRUE(window.Find()) << "no window \"Tallowin Studio\" on the display";
  ASSERT_TRUE(Frames(3));
  ASSERT_NO_FATAL_FAILURE(Click(studio, window, "Set T-Pose", "Set T-Pose!\n"));
  phase = kSPose;
  ASSERT_TRUE(Frames(3));
  ASSERT_NO_FATAL_FAILURE(Click(studio, window, "Set S-Pose", "Set S-Pose!\n"));
  // Once calibrated, the solve turns the body away from the rest pose the messages showed.
  messages_.Drain();
  const std::optional<std::string> at_rest = messages_.Receive(30000ms);
  ASSERT_TRUE(window.Click("Calibrate", [this] { Frames(3); }));
  bool solved = false;
  for (const Clock::time_point end = Clock::now() + 30s; !solved && Clock::now() < end;) {
    solved = messages_.Receive(30000ms) != at_rest;
  }
  ASSERT_TRUE(solved) << "no calibration\n" << studio.Describe();
  phase = kMoving;

  messages_.Drain();
  int count = 0;
  for (const Clock::time_point end = Clock::now() + 2s; Clock::now() < end; ++count) {
    const std::optional<std::string> text = messages_.Receive(30000ms);
    ASSERT_TRUE(text.has_value()) << "no message";
    const nlohmann::json message = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << *text;
    ASSERT_EQ(message["trackers"].size(), 3u) << *text;
    for (const nlohmann::json& element : message["trackers"]) {
      Eigen::Vector4d q;
      Eigen::Vector3d p;
      for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(element["q"][k].is_number()) << *text;
        q[k] = element["q"][k].get<double>();
      }
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(element["pos"][k].is_number()) << *text;
        p[k] = element["pos"][k].get<double>();
      }
      ASSERT_NEAR(q.norm(), 1.0, 1e-9) << *text;
      ASSERT_LT(p.norm(), 5.0) << *text;
    }
  }
  EXPECT_GE(count, 2);

  const std::string err = studio.Stderr();
  for (const char* name : {"LeftLeg", "RightLeg"}) {
    EXPECT_THAT(err, HasSubstr(std::string(name) +
                               ", cannot calibrate: zero, tiny or non-finite pose record"));
  }
  EXPECT_THAT(err, Not(HasSubstr("LeftAnkle, cannot calibrate")));
  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(kStartUp), std::optional<int>(0)) << studio.Describe();
  EXPECT_THAT(studio.Stdout(), HasSubstr("tracker: LeftAnkle, binding:\n"));
  EXPECT_THAT(studio.Stdout(), HasSubstr("Calibrate Success!\n"));
}

// How long the flood runs, first with standard error to a file, then to a pipe nobody reads.
// The full figures are 8 s and 20 s (TALLOWIN_FLOOD_SECONDS="8,20"); the test command uses
// shorter ones to stay within its time budget.
std::pair<int, int> FloodSeconds() {
  const char* setting = std::getenv("TALLOWIN_FLOOD_SECONDS");
  int logged = 3, stalled = 5;
  if (setting != nullptr) std::sscanf(setting, "%d,%d", &logged, &stalled);
  return {logged, stalled};
}

// 4,000 bad datagrams a second (NaN quaternions, unknown ids) over the eight tracker ports.
Datagram BadPacket(int n) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (n % 2 == 0)
    return OrientationPacket(static_cast<std::uint8_t>(3 + n / 2 % 8), nan, nan, 0, 0);
  return OrientationPacket(11, 1, 0, 0, 0);
}

Datagram ValidPacket(int id) {
  return OrientationPacket(static_cast<std::uint8_t>(id), Eigen::Quaterniond::Identity());
}

TEST_F(HardeningEndToEndTest, AFloodOfBadPacketsNeitherFloodsTheConsoleNorSlowsIntake) {
  const auto [logged_seconds, stalled_seconds] = FloodSeconds();
  testing::TempRunFolder folder;
  testing::StudioProcess studio(folder.run());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio));
  const long drops_before = TrackerPortDrops();

  {
    TrackerTraffic traffic(ValidPacket, 4000, BadPacket);
    ASSERT_TRUE(Frames(2));
    const std::size_t lines_before = LineCount(studio.Stderr());
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(logged_seconds));
    const std::string err = studio.Stderr();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double lines_per_second = (LineCount(err) - lines_before) / seconds;
    EXPECT_LE(lines_per_second, 20.0) << err;
    EXPECT_THAT(err, HasSubstr("unrecognized tracker id: \\x0b\n"));
    EXPECT_THAT(err, HasSubstr("tracker packet dropped: non-finite quaternion for tracker id "));
    EXPECT_THAT(err, HasSubstr("unrecognized tracker id ("));
  }
  // Every valid datagram was taken off its socket: none overflowed.
  EXPECT_EQ(TrackerPortDrops(), drops_before);
  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(kStartUp), std::optional<int>(0)) << studio.Describe();
}

TEST_F(HardeningEndToEndTest, AConsoleThatStopsReadingStopsNeitherIntakeNorFramesNorSigterm) {
  const int stalled_seconds = FloodSeconds().second;
  testing::UnreadPipe console;
  testing::TempRunFolder folder;
  testing::StudioProcess::Options options;
  options.stderr_fd = console.write_fd();
  testing::StudioProcess studio(folder.run(), options);
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio));

  // From here on every write to the studio's standard error would wait.
  console.Fill();
  const long drops_before = TrackerPortDrops();

  {
    TrackerTraffic traffic(ValidPacket, 4000, BadPacket);
    std::this_thread::sleep_for(std::chrono::seconds(stalled_seconds));
    // Frames go on: messages keep coming.
    messages_.Drain();
    EXPECT_TRUE(Frames(3, 5000ms)) << "the frame loop stopped\n" << studio.Describe();
  }
  EXPECT_EQ(TrackerPortDrops(), drops_before) << "intake stopped\n" << studio.Describe();

  const Clock::time_point signalled = Clock::now();
  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(kSigtermBudget), std::optional<int>(0)) << studio.Describe();
  EXPECT_THAT(studio.Stdout(), HasSubstr("Exit!\n"));
  EXPECT_LT(Clock::now() - signalled, kSigtermBudget);
}

// A sanitizer runtime writes outside the studio's console: into a stalled standard error it
// would wait with its locks held and stop every thread of the studio, signals included. Made to
// talk here: ThreadSanitizer flushes its shadow memory every 200 ms and says so, AddressSanitizer
// says so as each thread ends, and both are pointed at a symbolizer that is not there, as on a
// machine without one, which ThreadSanitizer warns about once it symbolizes a race.
TEST_F(HardeningEndToEndTest, ASanitizerRuntimeThatTalksWhileTheConsoleIsStalledHoldsUpNothing) {
#ifndef TALLOWIN_SANITIZED
  GTEST_SKIP() << "the studio of this build has no sanitizer runtime";
#endif
  const std::string no_symbolizer = "external_symbolizer_path=/nonexistent/llvm-symbolizer";
  testing::UnreadPipe console;
  testing::TempRunFolder folder;
  testing::StudioProcess::Options options;
  options.stderr_fd = console.write_fd();
  options.sanitizer_flags = {{"TSAN_OPTIONS", no_symbolizer + ":verbosity=1:flush_memory_ms=200"},
                             {"ASAN_OPTIONS", no_symbolizer + ":verbosity=1"}};
  testing::StudioProcess studio(folder.run(), options);
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio));

  console.Fill();
  const std::size_t said_before = studio.SanitizerOutput().size();
  std::this_thread::sleep_for(1s);
  messages_.Drain();
  EXPECT_TRUE(Frames(3, 5000ms)) << "the frame loop stopped\n" << studio.Describe();

  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(kSigtermBudget), std::optional<int>(0)) << studio.Describe();
  EXPECT_THAT(studio.Stdout(), HasSubstr("Exit!\n"));
  // The runtime did talk while the console was stalled, and a failure shows what it said.
  const std::string said = studio.SanitizerOutput();
  EXPECT_GT(said.size(), said_before) << said;
  EXPECT_THAT(studio.Describe(), HasSubstr(said));
}

// A sanitizer report while standard error is stalled (from the start here): the report is the
// runtime's own "hard rss limit exhausted", which a limit of 1 MiB makes at once. The studio ends
// as after any report, with the report in the test's hands instead of in the stalled pipe.
TEST_F(HardeningEndToEndTest, ASanitizerReportWhileTheConsoleIsStalledEndsTheStudioWithIt) {
#ifndef TALLOWIN_SANITIZED
  GTEST_SKIP() << "the studio of this build has no sanitizer runtime";
#endif
  testing::UnreadPipe console;
  console.Fill();
  testing::TempRunFolder folder;
  testing::StudioProcess::Options options;
  options.stderr_fd = console.write_fd();
  options.sanitizer_flags = {{"TSAN_OPTIONS", "hard_rss_limit_mb=1"},
                             {"ASAN_OPTIONS", "hard_rss_limit_mb=1"}};
  testing::StudioProcess studio(folder.run(), options);

  // The runtime checks the limit every 100 ms, then writes the report with a memory map and ends.
  const std::optional<int> exit_code = studio.WaitForExit(10s);
  ASSERT_TRUE(exit_code.has_value()) << studio.Describe();
  EXPECT_NE(*exit_code, 0);
  EXPECT_THAT(studio.SanitizerOutput(), HasSubstr("hard rss limit exhausted"));
  EXPECT_THAT(studio.Describe(), HasSubstr(studio.SanitizerOutput()));
}

}  // namespace
}  // namespace tallowin
