/*
 * Connects to a runtime through a Backend's function objects and forwards System calls to the
 * function objects given to it. Init calls init_internal, then checks the system interface version
 * and fetches the System, and shuts the connection down again when either step gives nothing. Each
 * System method falls back to a no-device answer when its function object is empty.
 * GetInitErrorAsSymbol turns codes into their names.
 */
#include "vr/runtime.h"

namespace tallowin::vr {

void System::GetDeviceToAbsoluteTrackingPose(TrackingUniverse universe, float seconds_from_now,
                                             TrackedDevicePose* poses, std::uint32_t count) {
  // With no function object all count entries of the caller's array are reset to invalid,
  // disconnected poses; the array must hold count entries.
  if (calls_.get_poses) {
    calls_.get_poses(universe, seconds_from_now, poses, count);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) poses[i] = TrackedDevicePose{};
}

TrackedDeviceClass System::GetTrackedDeviceClass(std::uint32_t device_index) {
  return calls_.get_device_class ? calls_.get_device_class(device_index)
                                 : TrackedDeviceClass::kInvalid;
}

ControllerRole System::GetControllerRoleForTrackedDeviceIndex(std::uint32_t device_index) {
  return calls_.get_controller_role ? calls_.get_controller_role(device_index)
                                    : ControllerRole::kInvalid;
}

bool System::GetControllerState(std::uint32_t device_index, ControllerState* state,
                                std::uint32_t state_size) {
  // An empty function object gives false without touching *state.
  return calls_.get_controller_state &&
         calls_.get_controller_state(device_index, state, state_size);
}

Backend MakeNoRuntimeBackend() {
  Backend backend;
  backend.init_internal = [](ApplicationType) { return VRInitError_Init_InstallationNotFound; };
  backend.is_interface_version_valid = [](const char*) { return false; };
  backend.get_system = [](const char*) -> System* { return nullptr; };
  backend.shutdown = [] {};
  return backend;
}

System* Init(const Backend& backend, InitError* error, ApplicationType type) {
  InitError ignored = VRInitError_None;
  // Binding result to a local when error is null lets the rest of Init write through one reference
  // either way.
  InitError& result = error != nullptr ? *error : ignored;

  // An empty init_internal reports the same code as MakeNoRuntimeBackend, so Backend{} acts as a
  // machine without a runtime.
  result =
      backend.init_internal ? backend.init_internal(type) : VRInitError_Init_InstallationNotFound;
  // A failed connection returns here without shutdown, since nothing was connected.
  if (result != VRInitError_None) return nullptr;

  System* system = nullptr;
  // get_system is asked only after the version check passes; an empty function object at either
  // step counts as no interface.
  if (backend.is_interface_version_valid &&
      backend.is_interface_version_valid(kSystemInterfaceVersion) && backend.get_system) {
    system = backend.get_system(kSystemInterfaceVersion);
  }
  if (system == nullptr) {
    // A connection without the system interface is of no use; leave the runtime as it was.
    if (backend.shutdown) backend.shutdown();
    // Overwrites the VRInitError_None left by the successful connect.
    result = VRInitError_Init_InterfaceNotFound;
  }
  return system;
}

std::string GetInitErrorAsSymbol(InitError error) {
  switch (error) {
    case VRInitError_None:
      return "VRInitError_None";
    case VRInitError_Unknown:
      return "VRInitError_Unknown";
    case VRInitError_Init_InstallationNotFound:
      return "VRInitError_Init_InstallationNotFound";
    case VRInitError_Init_InterfaceNotFound:
      return "VRInitError_Init_InterfaceNotFound";
    case VRInitError_Init_HmdNotFound:
      return "VRInitError_Init_HmdNotFound";
    case VRInitError_Init_NoServerForBackgroundApp:
      return "VRInitError_Init_NoServerForBackgroundApp";
  }
  // Codes outside the named ones give their number, for example 999 gives
  // "VRInitError_Unknown(999)".
  return "VRInitError_Unknown(" + std::to_string(static_cast<int>(error)) + ")";
}

}  // namespace tallowin::vr
