/*
 * Connects to the VR runtime, then on each pass turns the headset pose into a world-frame sample
 * for tracker 0. It also watches two analogue axes of the left controller for a long hold, which
 * raises the T-pose request flag. ControllerHold keeps the hold timer between passes on the steady
 * clock the seams supply. Both loops return only when the stop flag is seen set after a sleep.
 */
#include "app/vr_loop.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "app/tracker_server.h"

namespace tallowin {

double ElapsedSeconds(std::int64_t stamp_ns, std::int64_t now_ns) {
  // The difference is cut to whole microseconds by integer division before scaling: 3,000,000,999
  // ns gives 3,000,000 us, exactly 3.0 s, which the strict > test of the hold timer does not yet
  // accept.
  return static_cast<double>((now_ns - stamp_ns) / 1000) * 1e-6;
}

namespace {

constexpr double kHoldThreshold = 0.9;
constexpr double kHoldSeconds = 3.0;
constexpr auto kConnectRetry = std::chrono::seconds(1);
constexpr auto kPassInterval = std::chrono::milliseconds(5);

// Both analogue values held at the threshold or above for more than kHoldSeconds asks for the
// T-pose once; the hold has to be released before it can ask again.
class ControllerHold {
 public:
  explicit ControllerHold(std::int64_t now_ns) : start_ns_(now_ns) {}

  // True when this reading completes a hold.
  bool Update(float a, float b, const std::function<std::int64_t()>& now_ns) {
    // Written as "held" rather than "a < 0.9 || b < 0.9 releases" so that a value that is not a
    // number counts as released. In double, the single-precision 0.9 lies below 0.9: released.
    const bool held =
        static_cast<double>(a) >= kHoldThreshold && static_cast<double>(b) >= kHoldThreshold;
    // Any released reading restarts the timer and rearms, so a hold counts from the last released
    // pass.
    if (!held) {
      start_ns_ = now_ns();
      armed_ = true;
    }
    // Firing restarts the timer and disarms: with both axes at 0.95 for 10 s it fires once, just
    // after 3 s, and not again until a release rearms it.
    if (ElapsedSeconds(start_ns_, now_ns()) > kHoldSeconds && armed_) {
      start_ns_ = now_ns();
      armed_ = false;
      return true;
    }
    return false;
  }

 private:
  std::int64_t start_ns_;
  bool armed_ = true;
};

}  // namespace

void TrackerServer::RunVrLoop() {
  for (;;) {
    vr::InitError error = vr::VRInitError_None;
    vr_system_ = vr::Init(seams_.vr_backend, &error, vr::ApplicationType::kBackground);
    // Retried each second until init reports no error and returns a system.
    if (error == vr::VRInitError_None && vr_system_ != nullptr) break;
    console_->Write("VR init failed: " + vr::GetInitErrorAsSymbol(error) + "\n");
    seams_.sleep_for(kConnectRetry);
    if (stop_flag_.load()) return;
  }
  std::cout << "VR init success!\n";

  // Tracker 0 is the one fed from the headset; without it headset poses are fetched but never
  // pushed.
  const auto found = trackers_.find(0);
  const std::shared_ptr<Tracker> hmd_tracker = found != trackers_.end() ? found->second : nullptr;
  int left_index = -1;
  int right_index = -1;
  ControllerHold hold(seams_.steady_now_ns());
  vr::ControllerState left_state;

  for (;;) {
    vr_system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverse::kRawAndUncalibrated, 0.0f,
                                                device_poses_.data(), vr::kMaxTrackedDeviceCount);
    const double t = GetSteadyTime();

    const vr::TrackedDevicePose& hmd = device_poses_[vr::kHmdDeviceIndex];
    if (hmd.pose_is_valid && hmd_tracker) {
      const auto& M = hmd.device_to_absolute_tracking.m;
      Eigen::Matrix3d R_vr_hmd;
      for (int i = 0; i < 3; ++i) {
        // The runtime's pose is 3x4 row-major: the left 3x3 block is the rotation, the last column
        // the position, and R_W_vr_ below only rotates both, adding no offset.
        for (int j = 0; j < 3; ++j) R_vr_hmd(i, j) = M[i][j];
      }
      const Eigen::Vector3d p_vr_hmd(M[0][3], M[1][3], M[2][3]);
      TrackerPoseSample sample;
      sample.time = t;
      sample.rotation = R_W_vr_ * R_vr_hmd;
      sample.position = R_W_vr_ * p_vr_hmd;
      hmd_tracker->PushPose(sample);
    }

    // Repeats on every pass until both indices are set; any controller without the left-hand role
    // is taken as the right one.
    if (left_index < 0 || right_index < 0) {
      for (std::uint32_t i = 0; i < vr::kMaxTrackedDeviceCount; ++i) {
        if (!device_poses_[i].device_is_connected) continue;
        if (vr_system_->GetTrackedDeviceClass(i) != vr::TrackedDeviceClass::kController) continue;
        if (vr_system_->GetControllerRoleForTrackedDeviceIndex(i) ==
            vr::ControllerRole::kLeftHand) {
          left_index = static_cast<int>(i);
        } else {
          right_index = static_cast<int>(i);
        }
      }
    }

    // With no usable left controller both values stay 0, which counts as released and keeps the
    // timer restarting.
    float a = 0.0f;
    float b = 0.0f;
    if (left_index > 0 && vr_system_->GetControllerState(static_cast<std::uint32_t>(left_index),
                                                         &left_state, sizeof(left_state))) {
      a = left_state.axis[1].x;
      b = left_state.axis[2].x;
    }
    if (hold.Update(a, b, seams_.steady_now_ns)) t_pose_requested_.exchange(true);

    seams_.sleep_for(kPassInterval);
    if (stop_flag_.load()) return;
  }
}

}  // namespace tallowin
