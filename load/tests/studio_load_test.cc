// The real studio under load: eight trackers at 1 kHz each on loopback with malformed datagrams
// mixed in, for a second of warm-up and then TALLOWIN_LOAD_SECONDS (3 s by default, what the
// test command runs; longer runs through scripts/load-test.sh). The studio must keep publishing a
// sound message every frame, keep its resident memory flat, lose no datagram in the kernel on the
// tracker ports, and stop cleanly on SIGTERM and on SIGINT (Ctrl+C). Runs in a private network
// namespace under Xvfb.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_process.h"
#include "app/tests/udp_helpers.h"
#include "gfx/tests/window_required.h"
#include "load/message_check.h"
#include "load/process_stats.h"
#include "load/tracker_traffic.h"

namespace tallowin::load {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Start-up and shut-down are slow under the sanitizers and a software renderer; these bound
// only how long a broken program is waited for.
constexpr auto kStartUp = 60s;
constexpr auto kStopInTime = 2s;  // what a user waits for after Ctrl+C
// Frames are paced at 60 a second or by the display; under a sanitizer and a busy software
// renderer a frame can take a few hundred milliseconds, never a second.
constexpr auto kLongestFrameGap = 1s;
// Resident memory after the warm-up (a second of load: queues full, every path taken; the first
// frames drawn) against the end: allocator noise only. Sanitizer builds keep freed memory in
// quarantine, so there it is reported and not judged.
[[maybe_unused]] constexpr long kMemoryGrowthBoundKiB = 8 * 1024;
constexpr auto kWarmUp = 1s;
constexpr std::uint64_t kWarmUpFrames = 30;
const std::vector<std::uint16_t> kTrackerPorts = {30013, 30014, 30015, 30016,
                                                  30017, 30018, 30019, 30020};

std::chrono::milliseconds LoadDuration(std::chrono::milliseconds fallback) {
  const char* seconds = std::getenv("TALLOWIN_LOAD_SECONDS");
  if (seconds == nullptr) return fallback;
  const long value = std::strtol(seconds, nullptr, 10);
  return value > 0 ? std::chrono::milliseconds(std::min(value, 3600L) * 1000) : fallback;
}

// Takes every outgoing message on a thread of its own and judges each.
class MessageMeter {
 public:
  explicit MessageMeter(testing::BoundUdpPort& port) : port_(port) {
    thread_ = std::thread([this] { Run(); });
  }
  ~MessageMeter() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Forgets the gaps so far (start-up frames), keeps the counts.
  void StartTiming() {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = std::nullopt;
    longest_gap_ = 0ms;
  }
  std::uint64_t messages() const { return messages_; }
  std::chrono::milliseconds longest_gap() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longest_gap_;
  }
  std::string first_fault() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_fault_;
  }

 private:
  void Run() {
    while (!stop_) {
      const std::optional<std::string> message = port_.Receive(100ms);
      if (!message) continue;
      const auto now = Clock::now();
      const std::string fault = MessageFault(*message);
      std::lock_guard<std::mutex> lock(mutex_);
      ++messages_;
      if (last_) {
        longest_gap_ = std::max(
            longest_gap_, std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_));
      }
      last_ = now;
      if (!fault.empty() && first_fault_.empty()) first_fault_ = fault + ": " + *message;
    }
  }

  testing::BoundUdpPort& port_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> messages_{0};
  std::mutex mutex_;
  std::optional<Clock::time_point> last_;
  std::chrono::milliseconds longest_gap_{0};
  std::string first_fault_;
};

struct LoadCase {
  const char* name;
  int stop_signal;
  std::chrono::milliseconds default_duration;
};

class StudioLoadTest : public ::testing::TestWithParam<LoadCase> {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      TALLOWIN_WINDOW_UNAVAILABLE("no display for the studio window");
    }
  }
};

TEST_P(StudioLoadTest, KeepsPublishingSoundMessagesWithFlatMemoryAndNoDropsThenStops) {
  const LoadCase& c = GetParam();
  const auto duration = LoadDuration(c.default_duration);

  testing::TempRunFolder folder;
  testing::BoundUdpPort message_port(30030);
  ASSERT_TRUE(message_port.bound()) << "port 30030 is taken: run in a private network";
  testing::StudioProcess studio(folder.run());
  ASSERT_TRUE(message_port.Receive(kStartUp)) << studio.Describe();
  ASSERT_TRUE(studio.WaitForStdout("subscriber running, port: 30020", kStartUp))
      << studio.Describe();
  MessageMeter meter(message_port);
  const std::optional<std::uint64_t> drops_before = UdpDrops(kTrackerPorts);
  ASSERT_TRUE(drops_before);

  TrafficOptions options;
  options.duration = kWarmUp + duration;
  TrackerTraffic traffic(options);
  // Warm-up: the first second of load, and the first frames (lazily made GPU buffers).
  std::this_thread::sleep_for(kWarmUp);
  for (const auto give_up = Clock::now() + kStartUp;
       meter.messages() < kWarmUpFrames && Clock::now() < give_up;) {
    std::this_thread::sleep_for(10ms);
  }
  meter.StartTiming();
  const std::optional<long> rss_start_kib = ResidentKiB(studio.pid());
  const TrafficCounts sent = traffic.Wait();
  const std::optional<long> rss_end_kib = ResidentKiB(studio.pid());
  const std::optional<std::uint64_t> drops_after = UdpDrops(kTrackerPorts);

  // Still running, then stopped by the signal within the time a user waits.
  ASSERT_FALSE(studio.WaitForExit(0ms)) << studio.Describe();
  const auto signalled = Clock::now();
  studio.Signal(c.stop_signal);
  const std::optional<int> exit_code = studio.WaitForExit(kStartUp);
  const auto stop_time = Clock::now() - signalled;
  meter.Stop();

  std::cout << "load: " << sent.valid << " valid and " << sent.malformed
            << " malformed datagrams in " << (kWarmUp + duration).count() << " ms, "
            << meter.messages() << " messages, longest gap " << meter.longest_gap().count()
            << " ms, resident " << rss_start_kib.value_or(-1) << " KiB after the warm-up, "
            << rss_end_kib.value_or(-1) << " KiB at the end, kernel drops "
            << (drops_after && drops_before ? *drops_after - *drops_before : 0) << ", stopped in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(stop_time).count() << " ms"
            << std::endl;

  EXPECT_EQ(sent.send_failures, 0u);
  EXPECT_EQ(meter.first_fault(), "");
  EXPECT_LE(meter.longest_gap(), kLongestFrameGap);
  ASSERT_TRUE(drops_after);
  EXPECT_EQ(*drops_after - *drops_before, 0u) << "datagrams dropped by the kernel";
  ASSERT_TRUE(rss_start_kib && rss_end_kib);
#ifndef TALLOWIN_SANITIZED
  EXPECT_LE(*rss_end_kib - *rss_start_kib, kMemoryGrowthBoundKiB);
#endif
  EXPECT_EQ(exit_code, std::optional<int>(0)) << studio.Describe();
  EXPECT_LE(stop_time, kStopInTime) << studio.Describe();
  EXPECT_NE(studio.Stdout().find("Exit!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StudioLoadTest,
                         ::testing::Values(LoadCase{"Sigterm", SIGTERM, 3000ms},
                                           LoadCase{"CtrlC", SIGINT, 1000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowin::load
