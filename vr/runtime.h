#pragma once

// A small layer of our own in place of the VR runtime's client API: just what the studio's VR
// input thread asks of a runtime. Which runtime answers is chosen at run time through a table of
// function objects (`Backend`); the default one is a machine without any VR runtime.
//
// There are no virtual functions here: the seam between the studio and a runtime is the table of
// function objects in `Backend` and `System::Calls`. Tests fill it from vr/fake_runtime.h.

#include <cstdint>
#include <functional>
#include <string>

namespace tallowin::vr {

constexpr std::uint32_t kMaxTrackedDeviceCount = 64;
constexpr std::uint32_t kHmdDeviceIndex = 0;
constexpr const char* kSystemInterfaceVersion = "IVRSystem_022";

enum InitError : int {
  VRInitError_None = 0,
  VRInitError_Unknown = 1,
  VRInitError_Init_InstallationNotFound = 100,
  VRInitError_Init_InterfaceNotFound = 105,
  VRInitError_Init_HmdNotFound = 108,
  VRInitError_Init_NoServerForBackgroundApp = 121,
};

enum class ApplicationType : int { kBackground = 3 };
enum class TrackingUniverse : int { kRawAndUncalibrated = 2 };
enum class TrackedDeviceClass : int {
  kInvalid = 0,
  kHmd = 1,
  kController = 2,
  kGenericTracker = 3,
  kTrackingReference = 4,
};
enum class ControllerRole : int { kInvalid = 0, kLeftHand = 1, kRightHand = 2 };

// 3x4 row-major: rotation in columns 0-2, translation (metres) in column 3.
struct Matrix34 {
  float m[3][4];
};

struct TrackedDevicePose {
  Matrix34 device_to_absolute_tracking{};
  bool pose_is_valid = false;
  bool device_is_connected = false;
};

struct ControllerAxis {
  float x = 0.0f;
  float y = 0.0f;
};

// 64 bytes, as the runtime's controller state record.
struct ControllerState {
  std::uint32_t packet_num = 0;
  std::uint32_t padding = 0;
  std::uint64_t buttons_pressed = 0;
  std::uint64_t buttons_touched = 0;
  ControllerAxis axis[5];
};
static_assert(sizeof(ControllerState) == 64, "controller state is 64 bytes");

// The system interface of a connected runtime. Calls are answered by the backend it came from,
// which owns the object. Used by one thread (the VR input thread) at a time. A call whose function
// object is empty answers as a runtime that knows no device: poses invalid and disconnected, class
// and role invalid, controller state not readable.
class System {
 public:
  struct Calls {
    std::function<void(TrackingUniverse, float, TrackedDevicePose*, std::uint32_t)> get_poses;
    std::function<TrackedDeviceClass(std::uint32_t)> get_device_class;
    std::function<ControllerRole(std::uint32_t)> get_controller_role;
    std::function<bool(std::uint32_t, ControllerState*, std::uint32_t)> get_controller_state;
  };
  explicit System(Calls calls) : calls_(std::move(calls)) {}

  void GetDeviceToAbsoluteTrackingPose(TrackingUniverse universe, float seconds_from_now,
                                       TrackedDevicePose* poses, std::uint32_t count);
  TrackedDeviceClass GetTrackedDeviceClass(std::uint32_t device_index);
  ControllerRole GetControllerRoleForTrackedDeviceIndex(std::uint32_t device_index);
  bool GetControllerState(std::uint32_t device_index, ControllerState* state,
                          std::uint32_t state_size);

 private:
  Calls calls_;
};

// What a runtime offers for connecting. `init_internal` connects and reports an error code;
// `is_interface_version_valid` and `get_system` answer for the named interface version;
// `shutdown` drops the connection. An empty `init_internal` behaves as a machine without a runtime.
struct Backend {
  std::function<InitError(ApplicationType)> init_internal;
  std::function<bool(const char* version)> is_interface_version_valid;
  std::function<System*(const char* version)> get_system;
  std::function<void()> shutdown;
};

// A backend for a machine without a VR runtime: connecting always fails with
// VRInitError_Init_InstallationNotFound.
Backend MakeNoRuntimeBackend();

// Connects as the given application type through `backend` and returns its system interface, or
// nullptr with `*error` set (`error` may be null). A runtime whose system interface version is not
// valid, or that gives no system interface, is shut down again and reported as
// VRInitError_Init_InterfaceNotFound. Nothing else shuts a connection down.
System* Init(const Backend& backend, InitError* error, ApplicationType type);

// The error's symbolic name ("VRInitError_None", ...); "VRInitError_Unknown(<code>)" for a code
// this layer does not name.
std::string GetInitErrorAsSymbol(InitError error);

}  // namespace tallowin::vr
