#include "app/vr_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/server_fixture.h"
#include "app/tests/test_access.h"
#include "app/tracker_server.h"
#include "vr/fake_runtime.h"

namespace tallowin {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr auto kWaitLimit = seconds(20);

TEST(ElapsedSecondsTest, TruncatesToWholeMicroseconds) {
  EXPECT_EQ(ElapsedSeconds(0, 0), 0.0);
  EXPECT_EQ(ElapsedSeconds(5, 1004), 0.0);
  EXPECT_EQ(ElapsedSeconds(0, 3 * kSecond + 999), 3.0);
  EXPECT_GT(ElapsedSeconds(0, 3 * kSecond + 1000), 3.0);
  EXPECT_DOUBLE_EQ(ElapsedSeconds(1'000'000, 2'501'999), 0.001501);
  EXPECT_DOUBLE_EQ(ElapsedSeconds(-kSecond, kSecond), 2.0);
}

// The VR thread's clock and sleeps, driven by the test: the clock reads a number the test sets,
// and every sleep parks the thread until the test lets it go on. So each pass runs at a time the
// test chose and the test looks at the results while the thread waits.
// Threads: the VR thread calls NowNs and SleepFor; the test thread calls the rest.
class SteppedClock {
 public:
  TrackerServerSeams Seams(vr::Backend backend) {
    TrackerServerSeams seams;
    seams.vr_backend = std::move(backend);
    seams.steady_now_ns = [this] { return NowNs(); };
    seams.sleep_for = [this](nanoseconds duration) { SleepFor(duration); };
    return seams;
  }

  void SetNow(std::int64_t now_ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ns_ = now_ns;
  }

  // Waits until the thread is parked in its `count`-th sleep.
  bool WaitParked(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return entered_ >= count; });
  }

  // Ends the current sleep and waits until the thread has run up to its next one.
  bool Step() {
    int next = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = entered_;
      next = entered_ + 1;
    }
    changed_.notify_all();
    return WaitParked(next);
  }

  // Lets every sleep, present and future, end at once.
  void ReleaseAll() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      release_all_ = true;
    }
    changed_.notify_all();
  }

  std::vector<nanoseconds> sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  std::int64_t NowNs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ns_;
  }

  void SleepFor(nanoseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    sleeps_.push_back(duration);
    const int mine = ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return release_all_ || released_ >= mine; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t now_ns_ = 0;
  int entered_ = 0;
  int released_ = 0;
  bool release_all_ = false;
  std::vector<nanoseconds> sleeps_;
};

// A server built in a private copy of the run folder, whose VR loop the test runs on a thread of
// its own (the window loop is not needed for it) against a scripted runtime.
class VrLoopTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeServer(clock_.Seams(runtime_.MakeBackend()));
  }

  void TearDown() override {
    StopLoop();
    ServerTest::TearDown();
  }

  // Starts the loop and waits until it is parked in its first sleep.
  void StartLoop() {
    loop_ = std::thread([this] { server_->RunVrLoop(); });
    ASSERT_TRUE(clock_.WaitParked(1));
  }

  void StopLoop() {
    if (!loop_.joinable()) return;
    TrackerServerTestAccess::stop_flag(*server_).store(true);
    clock_.ReleaseAll();
    loop_.join();
    TrackerServerTestAccess::FlushConsole(*server_);
  }

  // Runs one more pass at `now_ns`.
  void PassAt(std::int64_t now_ns) {
    clock_.SetNow(now_ns);
    ASSERT_TRUE(clock_.Step());
  }

  bool TPoseRequested() { return TrackerServerTestAccess::t_pose_requested(*server_).load(); }

  std::shared_ptr<Tracker> Hmd() { return TrackerServerTestAccess::trackers(*server_).at(0); }

  vr::FakeRuntime runtime_;
  SteppedClock clock_;
  std::thread loop_;
};

std::string Repeat(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

TEST_F(VrLoopTest, RetriesEverySecondUntilTheRuntimeConnects) {
  runtime_.FailConnects(2, vr::VRInitError_Init_HmdNotFound);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  StartLoop();
  ASSERT_TRUE(clock_.Step());
  ASSERT_TRUE(clock_.Step());
  StopLoop();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(err, Repeat("VR init failed: VRInitError_Init_HmdNotFound\n", 2));
  EXPECT_EQ(out, "VR init success!\n");
  EXPECT_EQ(runtime_.connect_attempts(), 3);
  EXPECT_EQ(runtime_.last_application_type(), vr::ApplicationType::kBackground);
  EXPECT_EQ(clock_.sleeps(), (std::vector<nanoseconds>{seconds(1), seconds(1), milliseconds(5)}));
  // Stopped in the first pass's sleep: no further pass.
  EXPECT_EQ(runtime_.passes(), 1);
  EXPECT_EQ(runtime_.last_universe(), vr::TrackingUniverse::kRawAndUncalibrated);
  EXPECT_EQ(runtime_.last_pose_count(), vr::kMaxTrackedDeviceCount);
}

TEST_F(VrLoopTest, InvalidInterfaceVersionIsShutDownAndRetried) {
  runtime_.SetInterfaceVersionValid(false);
  ::testing::internal::CaptureStderr();
  StartLoop();
  EXPECT_EQ(runtime_.shutdowns(), 1);
  EXPECT_EQ(runtime_.passes(), 0);
  runtime_.SetInterfaceVersionValid(true);
  ASSERT_TRUE(clock_.Step());
  StopLoop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "VR init failed: VRInitError_Init_InterfaceNotFound\n");
  EXPECT_EQ(runtime_.connect_attempts(), 2);
  EXPECT_EQ(runtime_.shutdowns(), 1);
  EXPECT_EQ(runtime_.passes(), 1);
}

TEST_F(VrLoopTest, WithoutRuntimeStopEndsTheThreadAfterItsCurrentWait) {
  server_.reset();  // one server at a time: each binds the studio's ports
  MakeServer(clock_.Seams(vr::MakeNoRuntimeBackend()));
  ::testing::internal::CaptureStderr();
  StartLoop();
  ASSERT_TRUE(clock_.Step());
  StopLoop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            Repeat("VR init failed: VRInitError_Init_InstallationNotFound\n", 2));
  EXPECT_EQ(clock_.sleeps(), (std::vector<nanoseconds>{seconds(1), seconds(1)}));
  EXPECT_FALSE(Hmd()->IsActive());
}

TEST_F(VrLoopTest, HmdPoseReachesTrackerZeroInWorldAxes) {
  runtime_.SetHmdPose(vr::TranslationMatrix34(1.0f, 2.0f, 3.0f), true);
  const double before = GetSteadyTime();
  StartLoop();
  const double after = GetSteadyTime();

  TrackerPoseSample sample;
  ASSERT_TRUE(Hmd()->GetLatestPose(sample));
  EXPECT_TRUE(sample.position.isApprox(Eigen::Vector3d(1.0, -3.0, 2.0))) << sample.position;
  Eigen::Matrix3d expected;
  expected.col(0) << 1, 0, 0;
  expected.col(1) << 0, 0, 1;
  expected.col(2) << 0, -1, 0;
  EXPECT_TRUE(sample.rotation.isApprox(expected)) << sample.rotation;
  EXPECT_GE(sample.time, before);
  EXPECT_LE(sample.time, after);
  EXPECT_TRUE(Hmd()->IsActive());

  // An invalid pose gives no sample.
  runtime_.SetHmdPose(vr::TranslationMatrix34(7.0f, 7.0f, 7.0f), false);
  ASSERT_TRUE(clock_.Step());
  TrackerPoseSample latest;
  ASSERT_TRUE(Hmd()->GetLatestPose(latest));
  EXPECT_EQ(latest.time, sample.time);
  EXPECT_EQ(latest.position, sample.position);
}

struct HoldCase {
  const char* name;
  float a;
  float b;
  bool fires;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class ControllerHoldTest : public VrLoopTest, public ::testing::WithParamInterface<HoldCase> {};

// Held from the first pass: the request comes in the first pass more than 3.0 s (in whole
// microseconds) after the loop began, if the values count as held.
TEST_P(ControllerHoldTest, FiresOnlyForValuesHeldMoreThanThreeSeconds) {
  const HoldCase& c = GetParam();
  const std::int64_t start = 42 * kSecond;
  clock_.SetNow(start);
  runtime_.SetController(3, vr::ControllerRole::kLeftHand, c.a, c.b);
  runtime_.SetController(4, vr::ControllerRole::kRightHand, 0.0f, 0.0f);
  StartLoop();
  PassAt(start + 3 * kSecond + 999);
  EXPECT_FALSE(TPoseRequested());
  PassAt(start + 3 * kSecond + 1000);
  EXPECT_EQ(TPoseRequested(), c.fires);
  EXPECT_GT(runtime_.controller_state_reads(3), 0);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();
const float kAbove09 = std::nextafter(0.9f, 1.0f);

INSTANTIATE_TEST_SUITE_P(Values, ControllerHoldTest,
                         ::testing::Values(HoldCase{"BothOne", 1.0f, 1.0f, true},
                                           HoldCase{"BothJustAbove09", kAbove09, kAbove09, true},
                                           HoldCase{"BothInfinite", kInfinity, kInfinity, true},
                                           HoldCase{"BothExactly09", 0.9f, 0.9f, false},
                                           HoldCase{"FirstExactly09", 0.9f, 1.0f, false},
                                           HoldCase{"SecondBelow", 1.0f, 0.5f, false},
                                           HoldCase{"FirstNaN", kNaN, 1.0f, false},
                                           HoldCase{"SecondNaN", 1.0f, kNaN, false},
                                           HoldCase{"BothNaN", kNaN, kNaN, false}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(VrLoopTest, HoldFiresOnceAndAgainOnlyAfterARelease) {
  runtime_.SetController(3, vr::ControllerRole::kLeftHand, 1.0f, 1.0f);
  runtime_.SetController(4, vr::ControllerRole::kRightHand, 0.0f, 0.0f);
  StartLoop();  // first pass at 0
  PassAt(3 * kSecond + 1000);
  ASSERT_TRUE(TPoseRequested());

  // The main thread takes the request; the continuing hold does not raise it again.
  TrackerServerTestAccess::t_pose_requested(*server_).store(false);
  PassAt(100 * kSecond);
  EXPECT_FALSE(TPoseRequested());

  // One value dropped for a single pass, then held again.
  runtime_.SetController(3, vr::ControllerRole::kLeftHand, 1.0f, 0.5f);
  PassAt(200 * kSecond);
  runtime_.SetController(3, vr::ControllerRole::kLeftHand, 1.0f, 1.0f);
  PassAt(201 * kSecond);
  PassAt(203 * kSecond);
  EXPECT_FALSE(TPoseRequested());
  PassAt(203 * kSecond + 1000);
  EXPECT_TRUE(TPoseRequested());
}

TEST_F(VrLoopTest, RightControllerAloneNeverFiresAndTheSearchGoesOn) {
  runtime_.SetController(2, vr::ControllerRole::kRightHand, 1.0f, 1.0f);
  StartLoop();
  for (int pass = 2; pass <= 4; ++pass) PassAt(pass * 10 * kSecond);
  EXPECT_FALSE(TPoseRequested());
  EXPECT_EQ(runtime_.controller_state_reads(2), 0);
  // One connected controller, asked for in each of the four passes.
  EXPECT_EQ(runtime_.device_class_queries(), 4);

  // Found in the next pass; with both hands known the search ends and the hold runs from the
  // last pass without a left controller.
  runtime_.SetController(5, vr::ControllerRole::kLeftHand, 1.0f, 1.0f);
  PassAt(41 * kSecond);
  EXPECT_EQ(runtime_.device_class_queries(), 6);
  EXPECT_FALSE(TPoseRequested());
  PassAt(43 * kSecond + 1000);
  EXPECT_EQ(runtime_.device_class_queries(), 6);
  EXPECT_TRUE(TPoseRequested());
}

struct UnusableLeftCase {
  const char* name;
  std::uint32_t index;
  bool state_readable;
};
void PrintTo(const UnusableLeftCase& c, std::ostream* os) { *os << c.name; }

class UnusableLeftControllerTest : public VrLoopTest,
                                   public ::testing::WithParamInterface<UnusableLeftCase> {};

TEST_P(UnusableLeftControllerTest, CountsAsReleased) {
  const UnusableLeftCase& c = GetParam();
  vr::FakeRuntime::Device left;
  left.device_class = vr::TrackedDeviceClass::kController;
  left.role = vr::ControllerRole::kLeftHand;
  left.connected = true;
  left.state_readable = c.state_readable;
  left.state.axis[1].x = 1.0f;
  left.state.axis[2].x = 1.0f;
  runtime_.SetDevice(c.index, left);
  StartLoop();
  PassAt(5 * kSecond);
  PassAt(10 * kSecond);
  EXPECT_FALSE(TPoseRequested());
  EXPECT_EQ(runtime_.controller_state_reads(0), 0);
}

// Index 0 is the HMD's: a left controller reported there is never read.
INSTANTIATE_TEST_SUITE_P(Cases, UnusableLeftControllerTest,
                         ::testing::Values(UnusableLeftCase{"AtIndexZero", 0, true},
                                           UnusableLeftCase{"StateUnreadable", 6, false}),
                         [](const ::testing::TestParamInfo<UnusableLeftCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tallowin
