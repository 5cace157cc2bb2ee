/*
 * Drives FakeRuntime through the same Init and System calls the client uses, checking both the
 * answers and the runtime's counters. The plain tests script connection outcomes;
 * ConnectedFakeTest connects in SetUp, so each device test starts with a live System that points
 * into its own runtime. The last test reads poses on a second thread while the main thread
 * rewrites the HMD, leaning on the runtime's single mutex.
 */
#include "vr/fake_runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace tallowin::vr {
namespace {

// Two scripted failures then a success: connect_attempts counts all three, and no shutdown happens
// because Init returns before asking for the interface on a failed connect.
TEST(FakeRuntimeTest, FailsTheScriptedNumberOfTimesThenConnects) {
  FakeRuntime runtime;
  runtime.FailConnects(2, VRInitError_Init_HmdNotFound);
  const Backend backend = runtime.MakeBackend();
  InitError error = VRInitError_None;
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(Init(backend, &error, ApplicationType::kBackground), nullptr);
    EXPECT_EQ(error, VRInitError_Init_HmdNotFound);
  }
  EXPECT_NE(Init(backend, &error, ApplicationType::kBackground), nullptr);
  EXPECT_EQ(error, VRInitError_None);
  EXPECT_EQ(runtime.connect_attempts(), 3);
  EXPECT_EQ(runtime.last_application_type(), ApplicationType::kBackground);
  EXPECT_TRUE(runtime.connected());
  EXPECT_EQ(runtime.shutdowns(), 0);
}

// With the version refused, Init connects, finds the interface invalid and shuts down, giving one
// shutdown and no connection; once valid again, the next attempt succeeds without a second
// shutdown.
TEST(FakeRuntimeTest, InvalidInterfaceVersionIsShutDownUntilItBecomesValid) {
  FakeRuntime runtime;
  runtime.SetInterfaceVersionValid(false);
  const Backend backend = runtime.MakeBackend();
  InitError error = VRInitError_None;
  EXPECT_EQ(Init(backend, &error, ApplicationType::kBackground), nullptr);
  EXPECT_EQ(error, VRInitError_Init_InterfaceNotFound);
  EXPECT_EQ(runtime.shutdowns(), 1);
  EXPECT_FALSE(runtime.connected());

  runtime.SetInterfaceVersionValid(true);
  EXPECT_NE(Init(backend, &error, ApplicationType::kBackground), nullptr);
  EXPECT_EQ(runtime.shutdowns(), 1);
  // Asked while connected and valid, so only the version string differs and decides the false.
  EXPECT_FALSE(backend.is_interface_version_valid("IVRSystem_021"));
}

class ConnectedFakeTest : public ::testing::Test {
 protected:
  // A fatal failure here stops the test before its body runs, so the tests below may dereference
  // system_.
  void SetUp() override {
    InitError error = VRInitError_Unknown;
    // The temporary Backend dies after Init returns, but system_ points at a member of runtime_,
    // which lives as long as the fixture.
    system_ = Init(runtime_.MakeBackend(), &error, ApplicationType::kBackground);
    ASSERT_NE(system_, nullptr);
  }

  // One call over all 64 slots, which counts as one pass.
  std::array<TrackedDevicePose, kMaxTrackedDeviceCount> ReadPoses() {
    std::array<TrackedDevicePose, kMaxTrackedDeviceCount> poses{};
    system_->GetDeviceToAbsoluteTrackingPose(TrackingUniverse::kRawAndUncalibrated, 0.0f,
                                             poses.data(), kMaxTrackedDeviceCount);
    return poses;
  }

  FakeRuntime runtime_;
  System* system_ = nullptr;
};

TEST_F(ConnectedFakeTest, ReportsScriptedDevicesAndCountsPasses) {
  runtime_.SetHmdPose(TranslationMatrix34(1.0f, 2.0f, 3.0f), true);
  runtime_.SetController(5, ControllerRole::kLeftHand, 0.25f, 0.75f);
  FakeRuntime::Device tracker;
  tracker.device_class = TrackedDeviceClass::kGenericTracker;
  tracker.connected = true;
  runtime_.SetDevice(63, tracker);
  runtime_.SetDevice(64, tracker);  // beyond the table: ignored

  const auto poses = ReadPoses();
  EXPECT_EQ(runtime_.passes(), 1);
  EXPECT_EQ(runtime_.last_pose_count(), kMaxTrackedDeviceCount);
  EXPECT_EQ(runtime_.last_universe(), TrackingUniverse::kRawAndUncalibrated);
  EXPECT_TRUE(poses[0].pose_is_valid);
  EXPECT_TRUE(poses[0].device_is_connected);
  EXPECT_FLOAT_EQ(poses[0].device_to_absolute_tracking.m[1][3], 2.0f);
  EXPECT_TRUE(poses[5].device_is_connected);
  // Index 7 was never set, so its default record reports disconnected.
  EXPECT_FALSE(poses[7].device_is_connected);
  // The tracker at 63 is connected, but its pose_valid keeps the default false.
  EXPECT_FALSE(poses[63].pose_is_valid);

  EXPECT_EQ(system_->GetTrackedDeviceClass(0), TrackedDeviceClass::kHmd);
  EXPECT_EQ(system_->GetTrackedDeviceClass(5), TrackedDeviceClass::kController);
  EXPECT_EQ(system_->GetTrackedDeviceClass(63), TrackedDeviceClass::kGenericTracker);
  EXPECT_EQ(system_->GetTrackedDeviceClass(64), TrackedDeviceClass::kInvalid);
  EXPECT_EQ(system_->GetControllerRoleForTrackedDeviceIndex(5), ControllerRole::kLeftHand);
  // The four class queries include the out-of-range 64; the role query is not counted here.
  EXPECT_EQ(runtime_.device_class_queries(), 4);
}

TEST_F(ConnectedFakeTest, ControllerStateIsReadOnlyFromReadableControllers) {
  runtime_.SetController(2, ControllerRole::kRightHand, 0.5f, 1.0f);
  FakeRuntime::Device unreadable;
  unreadable.device_class = TrackedDeviceClass::kController;
  unreadable.connected = true;
  unreadable.state_readable = false;
  runtime_.SetDevice(3, unreadable);

  ControllerState state;
  ASSERT_TRUE(system_->GetControllerState(2, &state, sizeof(state)));
  EXPECT_EQ(state.axis[1].x, 0.5f);
  EXPECT_EQ(state.axis[2].x, 1.0f);
  // One byte short fails, yet still counts as a read of device 2, which brings its reads to 2.
  EXPECT_FALSE(system_->GetControllerState(2, &state, sizeof(state) - 1));
  EXPECT_FALSE(system_->GetControllerState(3, &state, sizeof(state)));
  // Index 0 holds only a default record, whose class is kInvalid.
  EXPECT_FALSE(system_->GetControllerState(0, &state, sizeof(state)));  // nothing there
  // Rejected by the range check before any counting.
  EXPECT_FALSE(system_->GetControllerState(64, &state, sizeof(state)));
  EXPECT_EQ(runtime_.controller_state_reads(2), 2);
  EXPECT_EQ(runtime_.controller_state_reads(3), 1);
}

TEST_F(ConnectedFakeTest, WaitForPassesFollowsAReaderOnAnotherThread) {
  // No pass has happened yet, so a 1 ms wait runs out.
  EXPECT_FALSE(runtime_.WaitForPasses(1, std::chrono::milliseconds(1)));
  std::thread reader([this] {
    for (int pass = 0; pass < 50; ++pass) {
      ReadPoses();
      std::this_thread::yield();
    }
  });
  // Scripting while the reader runs is safe; each read sees one whole device record.
  for (int i = 0; i < 50; ++i) {
    // Pose validity alternates, so each write changes the whole HMD record.
    runtime_.SetHmdPose(TranslationMatrix34(static_cast<float>(i), 0.0f, 0.0f), i % 2 == 0);
  }
  // Uses the default timeout of 20 seconds; join afterwards makes the count final.
  EXPECT_TRUE(runtime_.WaitForPasses(50));
  reader.join();
  // Exactly 50, because after SetUp only the reader thread asks for poses.
  EXPECT_EQ(runtime_.passes(), 50);
}

}  // namespace
}  // namespace tallowin::vr
