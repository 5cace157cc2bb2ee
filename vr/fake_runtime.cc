/*
 * Runs a VR runtime whose answers a test scripts: the test thread stores connection outcomes and a
 * table of device records, and the client reaches the same state through the Backend from
 * MakeBackend and the System built in the constructor. The function objects in both capture this
 * and call the private handlers. Each handler locks the one mutex, answers from the scripted table
 * and bumps a counter the test reads later. GetPoses also signals the condition variable, so
 * WaitForPasses can block until the client's loop has run a given number of times.
 */
#include "vr/fake_runtime.h"

#include <cstring>

namespace tallowin::vr {

// Each row holds its identity entries in columns 0-2 and x, y, z land in column 3 of rows 0, 1 and
// 2; for example (1, 2, 3) gives m[1][3] == 2.
Matrix34 TranslationMatrix34(float x, float y, float z) {
  return Matrix34{{{1.0f, 0.0f, 0.0f, x}, {0.0f, 1.0f, 0.0f, y}, {0.0f, 0.0f, 1.0f, z}}};
}

// The lambdas capture this, so system_ answers from this object's table; seconds_from_now is
// dropped because the table holds only current poses.
FakeRuntime::FakeRuntime()
    : system_(
          System::Calls{[this](TrackingUniverse universe, float, TrackedDevicePose* poses,
                               std::uint32_t count) { GetPoses(universe, poses, count); },
                        [this](std::uint32_t index) { return GetDeviceClass(index); },
                        [this](std::uint32_t index) { return GetControllerRole(index); },
                        [this](std::uint32_t index, ControllerState* state, std::uint32_t size) {
                          return GetControllerState(index, state, size);
                        }}) {}

// Every Backend made here routes into the same mutex-guarded state, so several backends from one
// runtime share one connection flag and one set of counters.
Backend FakeRuntime::MakeBackend() {
  Backend backend;
  backend.init_internal = [this](ApplicationType type) { return InitInternal(type); };
  backend.is_interface_version_valid = [this](const char* version) {
    return IsInterfaceVersionValid(version);
  };
  backend.get_system = [this](const char* version) { return GetSystem(version); };
  backend.shutdown = [this] { Shutdown(); };
  return backend;
}

// Replaces any failures still left rather than adding to them; a count of zero or less makes the
// next attempt succeed, since InitInternal fails only while failures_left_ > 0.
void FakeRuntime::FailConnects(int count, InitError error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_left_ = count;
  failure_error_ = error;
}

void FakeRuntime::SetInterfaceVersionValid(bool valid) {
  std::lock_guard<std::mutex> lock(mutex_);
  interface_version_valid_ = valid;
}

// The whole record is copied under the lock, so a reader sees either the old record or the new
// one, never a mix of both.
void FakeRuntime::SetDevice(std::uint32_t index, const Device& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < kMaxTrackedDeviceCount) devices_[index] = device;
}

// The record starts from defaults, so an earlier role, controller state or state_readable at index
// 0 is replaced.
void FakeRuntime::SetHmdPose(const Matrix34& pose, bool valid) {
  Device hmd;
  hmd.device_class = TrackedDeviceClass::kHmd;
  hmd.connected = true;
  hmd.pose_valid = valid;
  hmd.pose = pose;
  SetDevice(kHmdDeviceIndex, hmd);
}

// Only axis[1].x and axis[2].x are set; the rest of the state stays zero, state_readable keeps its
// default true and the pose stays at the origin.
void FakeRuntime::SetController(std::uint32_t index, ControllerRole role, float axis1_x,
                                float axis2_x) {
  Device controller;
  controller.device_class = TrackedDeviceClass::kController;
  controller.role = role;
  controller.connected = true;
  controller.pose_valid = true;
  controller.state.axis[1].x = axis1_x;
  controller.state.axis[2].x = axis2_x;
  SetDevice(index, controller);
}

int FakeRuntime::connect_attempts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connect_attempts_;
}

int FakeRuntime::shutdowns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdowns_;
}

bool FakeRuntime::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

ApplicationType FakeRuntime::last_application_type() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_application_type_;
}

TrackingUniverse FakeRuntime::last_universe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_universe_;
}

std::uint32_t FakeRuntime::last_pose_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_pose_count_;
}

std::int64_t FakeRuntime::passes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passes_;
}

int FakeRuntime::device_class_queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_class_queries_;
}

// Out-of-range indices answer 0 instead of reading past the array.
int FakeRuntime::controller_state_reads(std::uint32_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < kMaxTrackedDeviceCount ? controller_state_reads_[index] : 0;
}

// Returns true at once if passes_ already reached count; otherwise the predicate is rechecked on
// each notify from GetPoses and on spurious wakeups, and false comes back only when the timeout
// ends with passes_ still below count.
bool FakeRuntime::WaitForPasses(std::int64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return passes_changed_.wait_for(lock, timeout, [&] { return passes_ >= count; });
}

// Failing attempts are counted and record their type too, and they leave connected_ unchanged; for
// example after FailConnects(2, e) calls one and two return e, and call three connects and returns
// VRInitError_None.
InitError FakeRuntime::InitInternal(ApplicationType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++connect_attempts_;
  last_application_type_ = type;
  if (failures_left_ > 0) {
    --failures_left_;
    return failure_error_;
  }
  connected_ = true;
  return VRInitError_None;
}

// Before a successful InitInternal, or after Shutdown, no version is reported valid; only the
// exact kSystemInterfaceVersion string matches.
bool FakeRuntime::IsInterfaceVersionValid(const char* version) {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_ && interface_version_valid_ && version != nullptr &&
         std::strcmp(version, kSystemInterfaceVersion) == 0;
}

// Every caller gets the address of the same system_ member; null while not connected or for any
// other version.
System* FakeRuntime::GetSystem(const char* version) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool known = version != nullptr && std::strcmp(version, kSystemInterfaceVersion) == 0;
  return connected_ && known ? &system_ : nullptr;
}

// Counted even when nothing was connected.
void FakeRuntime::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++shutdowns_;
  connected_ = false;
}

// count is the length of the caller's array; every entry is reset, and only indices below
// kMaxTrackedDeviceCount are filled from the table, so a longer array gets invalid, disconnected
// entries past 63.
void FakeRuntime::GetPoses(TrackingUniverse universe, TrackedDevicePose* poses,
                           std::uint32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_universe_ = universe;
    last_pose_count_ = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      poses[i] = TrackedDevicePose{};
      if (i >= kMaxTrackedDeviceCount) continue;
      poses[i].device_to_absolute_tracking = devices_[i].pose;
      poses[i].pose_is_valid = devices_[i].pose_valid;
      poses[i].device_is_connected = devices_[i].connected;
    }
    // Incremented inside the lock so the WaitForPasses predicate reads it consistently.
    ++passes_;
  }
  // Notified after the lock is released, so woken waiters do not block straight away on the mutex.
  passes_changed_.notify_all();
}

// Every query is counted, out-of-range ones included, which answer kInvalid.
TrackedDeviceClass FakeRuntime::GetDeviceClass(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++device_class_queries_;
  return index < kMaxTrackedDeviceCount ? devices_[index].device_class
                                        : TrackedDeviceClass::kInvalid;
}

ControllerRole FakeRuntime::GetControllerRole(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < kMaxTrackedDeviceCount ? devices_[index].role : ControllerRole::kInvalid;
}

bool FakeRuntime::GetControllerState(std::uint32_t index, ControllerState* state,
                                     std::uint32_t state_size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= kMaxTrackedDeviceCount) return false;
  // Counted after the range check but before the other checks, so a failing read of an in-range
  // device still counts.
  ++controller_state_reads_[index];
  const Device& device = devices_[index];
  // Succeeds only for a buffer of exactly sizeof(ControllerState) and a connected, readable
  // controller; otherwise *state is left untouched.
  if (state == nullptr || state_size != sizeof(ControllerState) || !device.connected ||
      device.device_class != TrackedDeviceClass::kController || !device.state_readable) {
    return false;
  }
  *state = device.state;
  return true;
}

}  // namespace tallowin::vr
