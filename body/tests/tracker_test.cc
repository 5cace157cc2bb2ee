/*
 * Exercises Tracker, mostly through a hand-set clock. The tests cover the 1000-sample queue cap,
 * the strict one-second time-out, the rate window and its reset after a time-out, a push that
 * lands while IsActive runs, status and binding, and several threads pushing while another reads.
 * TrackerTestAccess, a friend of Tracker, reads the private queues.
 */
#include "body/tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tallowin {

// Copies the stamps without taking the tracker's mutex, so it is only called when no other thread
// is pushing.
struct TrackerTestAccess {
  // The times of the queued samples, oldest first.
  static std::vector<double> PoseTimes(Tracker& tracker) { return Times(tracker.pose_samples_); }
  static std::vector<double> OrientationTimes(Tracker& tracker) {
    return Times(tracker.orientation_samples_);
  }
  template <typename Queue>
  static std::vector<double> Times(const Queue& queue) {
    std::vector<double> times;
    for (const auto& sample : queue) times.push_back(sample.time);
    return times;
  }
};

namespace {

TrackerPoseSample PoseAt(double time, double x = 0.0) {
  TrackerPoseSample sample;
  sample.time = time;
  sample.position.x() = x;
  return sample;
}

// A tracker on a clock the test sets by hand.
class TrackerOnManualClock : public testing::Test {
 protected:
  // PushOrientation and IsActive read this clock, but PushPose uses the pose's own stamp. So pose
  // activity follows `time`, and orientation activity follows `now`.
  TrackerOnManualClock() : tracker("Waist", 0, [this] { return now.load(); }) {}

  // Pushes orientations at now = first, first + step, ..., last (inclusive).
  void PushOrientationsEvery(double step, double first, double last) {
    // With a binary-exact step such as 0.125, `t` lands exactly on `last` and that push happens. A
    // step like 0.1 could drift past `last` and skip it.
    for (double t = first; t <= last; t += step) {
      now = t;
      tracker.PushOrientation(TrackerOrientationSample());
    }
  }

  std::atomic<double> now{100.0};
  Tracker tracker;
};

TEST_F(TrackerOnManualClock, StartsInactiveAndEmpty) {
  EXPECT_FALSE(tracker.IsActive());
  EXPECT_EQ(tracker.GetRate(), 0);
  // The 7.0 stamps show that a failed Get leaves its argument unchanged.
  TrackerPoseSample pose = PoseAt(7.0);
  TrackerOrientationSample orientation;
  orientation.time = 7.0;
  EXPECT_FALSE(tracker.GetLatestPose(pose));
  EXPECT_FALSE(tracker.GetLatestOrientation(orientation));
  EXPECT_EQ(pose.time, 7.0);
  EXPECT_EQ(orientation.time, 7.0);
  EXPECT_EQ(tracker.GetBindingJoint(), nullptr);
  EXPECT_TRUE(tracker.GetBindingPose().GetMatrix().isIdentity());
  EXPECT_EQ(tracker.GetName(), "Waist");
  const TrackerStatus status = tracker.GetStatus();
  EXPECT_EQ(status.battery, 0.0f);
  EXPECT_FALSE(status.status_flag);
}

TEST_F(TrackerOnManualClock, QueuesKeepTheNewestThousandSamples) {
  // Samples 1 to 1000 fill the queues; each later one pushes the oldest out.
  for (const int pushed : {1000, 1001, 2500}) {
    SCOPED_TRACE(pushed);
    // A fresh tracker for each count, so the queues start empty.
    Tracker queues("Waist", 0);
    for (int i = 1; i <= pushed; ++i) {
      queues.PushPose(PoseAt(i));
      TrackerOrientationSample orientation;
      orientation.time = i;
      queues.PushOrientation(orientation);
    }
    std::vector<double> newest;
    // The newest 1000 stamps; for example, 1001 pushes leave 2 to 1001.
    for (int i = pushed - 999; i <= pushed; ++i) newest.push_back(i);
    for (const std::vector<double>& times :
         {TrackerTestAccess::PoseTimes(queues), TrackerTestAccess::OrientationTimes(queues)}) {
      ASSERT_EQ(times.size(), 1000u);
      EXPECT_TRUE(times == newest) << "from " << times.front() << " to " << times.back();
    }
  }

  for (int i = 1; i <= 1001; ++i) {
    // x equals the stamp, so reading x = 1001 proves the newest pose came back.
    tracker.PushPose(PoseAt(i, i));
    TrackerOrientationSample orientation;
    orientation.time = i;
    orientation.orientation = Eigen::Quaterniond(0.5, 0.5, 0.5, 0.5);
    tracker.PushOrientation(orientation);
  }
  TrackerPoseSample pose;
  TrackerOrientationSample orientation;
  ASSERT_TRUE(tracker.GetLatestPose(pose));
  ASSERT_TRUE(tracker.GetLatestOrientation(orientation));
  EXPECT_EQ(pose.time, 1001.0);
  EXPECT_EQ(pose.position.x(), 1001.0);
  EXPECT_EQ(orientation.time, 1001.0);
  EXPECT_EQ(orientation.orientation.coeffs(), Eigen::Vector4d(0.5, 0.5, 0.5, 0.5));
  // Reading does not consume.
  ASSERT_TRUE(tracker.GetLatestPose(pose));
  EXPECT_EQ(pose.time, 1001.0);
}

TEST_F(TrackerOnManualClock, TimesOutStrictlyAfterOneSecond) {
  tracker.PushPose(PoseAt(10.0));
  // 11.0 - 10.0 = 1.0 is not greater than the one-second time-out, so the tracker stays active.
  // 1.000001 is greater.
  now = 11.0;
  EXPECT_TRUE(tracker.IsActive());
  now = 11.000001;
  EXPECT_FALSE(tracker.IsActive());
  EXPECT_EQ(tracker.GetRate(), 0);

  // An older pose stamp moves the last-sample time back with it.
  tracker.PushPose(PoseAt(20.0));
  // The last-sample time becomes 15.0, so at 16.5 the gap of 1.5 times out despite the earlier
  // 20.0 stamp.
  tracker.PushPose(PoseAt(15.0));
  now = 16.5;
  EXPECT_FALSE(tracker.IsActive());

  // Orientations count from their arrival, whatever stamp the sender wrote.
  now = 50.0;
  tracker.PushOrientation(TrackerOrientationSample());
  now = 50.5;
  EXPECT_TRUE(tracker.IsActive());
}

TEST_F(TrackerOnManualClock, RateCountsWholeWindowsAndRestartsAfterATimeOut) {
  // Binary-exact steps of 1/8 s, so each window closes exactly 1.0 s after it opened.
  const double step = 0.125;
  // The push at 0.0 finds the tracker inactive, opens the window at 0.0 and counts 1. The pushes
  // up to 0.875 bring the count to 8, so elapsed stays under 1.
  PushOrientationsEvery(step, 0.0, 0.875);
  EXPECT_EQ(tracker.GetRate(), 0);  // no window closed yet
  PushOrientationsEvery(step, 1.0, 1.0);
  // At 1.0 the count is 9 and elapsed is 1.0, so the rate is int(9 / 1.0) = 9. The window reopens
  // at 1.0 with the count at 0. The 8 pushes from 1.125 to 2.0 then give 8.
  EXPECT_EQ(tracker.GetRate(), 9);  // first window: the opening sample plus 8 more
  PushOrientationsEvery(step, 1.125, 2.0);
  EXPECT_EQ(tracker.GetRate(), 8);

  // 3.5 - 2.0 = 1.5 exceeds the time-out, and GetRate reports 0 whenever the active flag is false.
  now = 3.5;
  EXPECT_FALSE(tracker.IsActive());
  EXPECT_EQ(tracker.GetRate(), 0);
  // The push at 4.0 finds the tracker inactive, so it zeroes the rate and opens a new window at
  // 4.0.
  PushOrientationsEvery(step, 4.0, 4.875);
  EXPECT_TRUE(tracker.IsActive());
  EXPECT_EQ(tracker.GetRate(), 0);  // the old rate does not come back
  PushOrientationsEvery(step, 5.0, 5.0);
  EXPECT_EQ(tracker.GetRate(), 9);
}

TEST_F(TrackerOnManualClock, PushLandingWhileTheTimeOutIsTestedKeepsTheTrackerActive) {
  tracker.PushPose(PoseAt(0.0));
  // The sample arrives after IsActive has read the clock but before it decides.
  Tracker racing("Chest", 0, [&] {
    racing.PushPose(PoseAt(5.0));
    return 5.0;
  });
  racing.PushPose(PoseAt(0.0));
  EXPECT_TRUE(racing.IsActive());
}

TEST_F(TrackerOnManualClock, StatusBindingAndImuSamples) {
  // Aggregate order: status_value, battery, temperature, status_flag.
  tracker.SetStatus({0.5f, 87.5f, 31.25f, true});
  const TrackerStatus status = tracker.GetStatus();
  EXPECT_EQ(status.status_value, 0.5f);
  EXPECT_EQ(status.battery, 87.5f);
  EXPECT_EQ(status.temperature, 31.25f);
  EXPECT_TRUE(status.status_flag);

  auto joint = std::make_shared<Joint>("hips");
  const Pose T_joint_device(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.1, 0, 0));
  tracker.SetBindingJoint(joint);
  tracker.SetBindingPose(T_joint_device);
  EXPECT_EQ(tracker.GetBindingJoint(), joint);
  EXPECT_EQ(tracker.GetBindingPose().GetMatrix(), T_joint_device.GetMatrix());
  testing::internal::CaptureStdout();
  tracker.Print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tracker name: Waist, binding joint: hips\n");

  ImuSample imu;
  imu.t = 1.0;
  imu.accel = Eigen::Vector3d(0, 0, 9.81);
  // AddImuSample stores nothing, so no orientation is queued and the tracker stays inactive.
  tracker.AddImuSample(imu);
  TrackerOrientationSample orientation;
  EXPECT_FALSE(tracker.GetLatestOrientation(orientation));
  EXPECT_FALSE(tracker.IsActive());
}

// Several receive threads feed one tracker while the main thread reads it every "frame".
TEST(TrackerConcurrency, PushesFromSeveralThreadsWhileTheMainThreadReads) {
  Tracker tracker("HMD", 0);
  constexpr int kPushers = 4;
  constexpr int kSamplesPerPusher = 3000;
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent_status{0};

  std::thread reader([&] {
    while (!done.load()) {
      tracker.IsActive();
      tracker.GetRate();
      const TrackerStatus status = tracker.GetStatus();
      // Every writer sets all three values equal; a torn read would mix two writers.
      if (status.battery != status.temperature || status.battery != status.status_value) {
        ++inconsistent_status;
      }
      TrackerPoseSample pose;
      TrackerOrientationSample orientation;
      tracker.GetLatestPose(pose);
      tracker.GetLatestOrientation(orientation);
    }
  });
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.emplace_back([&tracker, p] {
      for (int i = 0; i < kSamplesPerPusher; ++i) {
        // p * 3000 + i differs between pushers and stays below 2^24, so it converts to float
        // exactly.
        const float value = static_cast<float>(p * kSamplesPerPusher + i);
        tracker.PushOrientation(TrackerOrientationSample());
        // Real steady-clock stamps, so the pose time runs roughly alongside the orientations'
        // arrival times.
        tracker.PushPose(PoseAt(GetSteadyTime()));
        tracker.SetStatus({value, value, value, (i % 2) == 0});
      }
    });
  }
  for (auto& pusher : pushers) pusher.join();
  done = true;
  reader.join();

  EXPECT_EQ(inconsistent_status.load(), 0);
  EXPECT_TRUE(tracker.IsActive());
  TrackerOrientationSample orientation;
  EXPECT_TRUE(tracker.GetLatestOrientation(orientation));
}

}  // namespace
}  // namespace tallowin
