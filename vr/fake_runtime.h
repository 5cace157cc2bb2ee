#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vr/runtime.h"

namespace tallowin::vr {

// An identity rotation with the translation (x, y, z), in the runtime's own axes.
Matrix34 TranslationMatrix34(float x, float y, float z);

// A VR runtime that tests script: how connecting goes, which devices exist with which class,
// role, flags, pose and controller state, and what the client asked of it.
//
// Threads: the test thread scripts it and reads its counters; the client thread (the studio's VR
// thread) connects through the Backend from MakeBackend() and reads through the System it gets.
// One mutex guards every member, so the script may change while the client runs; the client sees
// each change whole, from its next call on. The FakeRuntime must outlive every Backend made from
// it and the System it hands out.
class FakeRuntime {
 public:
  struct Device {
    TrackedDeviceClass device_class = TrackedDeviceClass::kInvalid;
    ControllerRole role = ControllerRole::kInvalid;
    bool connected = false;
    bool pose_valid = false;
    Matrix34 pose = TranslationMatrix34(0.0f, 0.0f, 0.0f);
    bool state_readable = true;  // false: GetControllerState fails for this device
    ControllerState state{};
  };

  FakeRuntime();
  FakeRuntime(const FakeRuntime&) = delete;
  FakeRuntime& operator=(const FakeRuntime&) = delete;

  Backend MakeBackend();

  // Connecting: the next `count` connection attempts fail with `error`, later ones succeed.
  void FailConnects(int count, InitError error);
  // While false, a connection attempt finds the system interface version not valid.
  void SetInterfaceVersionValid(bool valid);

  // Devices; an index at or beyond kMaxTrackedDeviceCount is ignored.
  void SetDevice(std::uint32_t index, const Device& device);
  // A connected HMD at index 0 with the given pose.
  void SetHmdPose(const Matrix34& pose, bool valid);
  // A connected controller with a readable state whose axis[1].x and axis[2].x are given.
  void SetController(std::uint32_t index, ControllerRole role, float axis1_x, float axis2_x);

  // What the client did.
  int connect_attempts() const;
  int shutdowns() const;
  bool connected() const;
  ApplicationType last_application_type() const;
  TrackingUniverse last_universe() const;
  std::uint32_t last_pose_count() const;
  // Calls of GetDeviceToAbsoluteTrackingPose: one per pass of the studio's VR loop.
  std::int64_t passes() const;
  int device_class_queries() const;
  int controller_state_reads(std::uint32_t index) const;

  // Waits until at least `count` passes have begun; false when `timeout` ran out first.
  bool WaitForPasses(std::int64_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  InitError InitInternal(ApplicationType type);
  bool IsInterfaceVersionValid(const char* version);
  System* GetSystem(const char* version);
  void Shutdown();
  void GetPoses(TrackingUniverse universe, TrackedDevicePose* poses, std::uint32_t count);
  TrackedDeviceClass GetDeviceClass(std::uint32_t index);
  ControllerRole GetControllerRole(std::uint32_t index);
  bool GetControllerState(std::uint32_t index, ControllerState* state, std::uint32_t state_size);

  mutable std::mutex mutex_;
  mutable std::condition_variable passes_changed_;
  System system_;

  int failures_left_ = 0;
  InitError failure_error_ = VRInitError_None;
  bool interface_version_valid_ = true;
  std::array<Device, kMaxTrackedDeviceCount> devices_{};

  bool connected_ = false;
  int connect_attempts_ = 0;
  int shutdowns_ = 0;
  ApplicationType last_application_type_ = ApplicationType::kBackground;
  TrackingUniverse last_universe_ = TrackingUniverse::kRawAndUncalibrated;
  std::uint32_t last_pose_count_ = 0;
  std::int64_t passes_ = 0;
  int device_class_queries_ = 0;
  std::array<int, kMaxTrackedDeviceCount> controller_state_reads_{};
};

}  // namespace tallowin::vr
