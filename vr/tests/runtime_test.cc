/*
 * Checks Init's order of calls and its error codes against a backend that logs each call as a
 * string, then the no-runtime backends, the error names and System's answers with empty function
 * objects. Each Init case checks both the returned pointer and the error written through the out
 * parameter.
 */
#include "vr/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowin::vr {
namespace {

// A backend that records the order of the calls made to it.
struct RecordingBackend {
  InitError init_result = VRInitError_None;
  bool version_valid = true;
  bool has_system = true;
  std::vector<std::string> calls;
  // Built with empty calls; only its address matters, as the value Init should return.
  System system{System::Calls{}};

  Backend Make() {
    Backend backend;
    backend.init_internal = [this](ApplicationType type) {
      // The type is logged as its integer, so kBackground shows as "init 3".
      calls.push_back("init " + std::to_string(static_cast<int>(type)));
      return init_result;
    };
    backend.is_interface_version_valid = [this](const char* version) {
      // Init always passes kSystemInterfaceVersion here, so the pointer is never null.
      calls.push_back(std::string("valid ") + version);
      return version_valid;
    };
    backend.get_system = [this](const char* version) -> System* {
      calls.push_back(std::string("system ") + version);
      return has_system ? &system : nullptr;
    };
    backend.shutdown = [this] { calls.push_back("shutdown"); };
    return backend;
  }
};

// The success path makes exactly three calls in this order and no shutdown.
TEST(InitTest, ConnectsAsTheGivenTypeAndChecksTheSystemVersion) {
  RecordingBackend runtime;
  // Starts at VRInitError_Unknown so the test shows that Init overwrote it.
  InitError error = VRInitError_Unknown;
  EXPECT_EQ(Init(runtime.Make(), &error, ApplicationType::kBackground), &runtime.system);
  EXPECT_EQ(error, VRInitError_None);
  EXPECT_EQ(runtime.calls,
            (std::vector<std::string>{"init 3", "valid IVRSystem_022", "system IVRSystem_022"}));
}

TEST(InitTest, FailureOfTheConnectionIsReportedWithoutShutdown) {
  RecordingBackend runtime;
  runtime.init_result = VRInitError_Init_HmdNotFound;
  InitError error = VRInitError_None;
  EXPECT_EQ(Init(runtime.Make(), &error, ApplicationType::kBackground), nullptr);
  EXPECT_EQ(error, VRInitError_Init_HmdNotFound);
  // Only the init call appears: neither the version check nor shutdown follows a failed connect.
  EXPECT_EQ(runtime.calls, std::vector<std::string>{"init 3"});
}

TEST(InitTest, UnusableSystemInterfaceShutsTheConnectionDown) {
  struct Case {
    bool version_valid;
    bool has_system;
    std::vector<std::string> calls;
  };
  // First case: the version is refused, so get_system is never asked but shutdown still follows;
  // second: the version passes, get_system gives null and shutdown follows it.
  const std::vector<Case> cases = {
      {false, true, {"init 3", "valid IVRSystem_022", "shutdown"}},
      {true, false, {"init 3", "valid IVRSystem_022", "system IVRSystem_022", "shutdown"}},
  };
  for (const Case& c : cases) {
    // A fresh backend per case keeps one case's call log out of the next.
    RecordingBackend runtime;
    runtime.version_valid = c.version_valid;
    runtime.has_system = c.has_system;
    InitError error = VRInitError_None;
    EXPECT_EQ(Init(runtime.Make(), &error, ApplicationType::kBackground), nullptr);
    EXPECT_EQ(error, VRInitError_Init_InterfaceNotFound);
    EXPECT_EQ(runtime.calls, c.calls);
  }
}

TEST(InitTest, MachineWithoutRuntimeFailsEveryTime) {
  // Backend{} has every function object empty and must fail like MakeNoRuntimeBackend; two
  // attempts each show a failure leaves nothing that changes the next attempt.
  for (const Backend& backend : {MakeNoRuntimeBackend(), Backend{}}) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      InitError error = VRInitError_None;
      EXPECT_EQ(Init(backend, &error, ApplicationType::kBackground), nullptr);
      EXPECT_EQ(error, VRInitError_Init_InstallationNotFound);
    }
  }
  // A null error pointer is allowed; the code then goes to Init's local.
  EXPECT_EQ(Init(MakeNoRuntimeBackend(), nullptr, ApplicationType::kBackground), nullptr);
}

TEST(InitErrorSymbolTest, NamesEveryKnownCodeAndShowsUnknownOnes) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "VRInitError_None"},
      {1, "VRInitError_Unknown"},
      {100, "VRInitError_Init_InstallationNotFound"},
      {105, "VRInitError_Init_InterfaceNotFound"},
      {108, "VRInitError_Init_HmdNotFound"},
      {121, "VRInitError_Init_NoServerForBackgroundApp"},
      {999, "VRInitError_Unknown(999)"},
      {-7, "VRInitError_Unknown(-7)"},
  };
  for (const auto& [code, symbol] : cases) {
    // Streaming the code labels a failing case with its integer.
    EXPECT_EQ(GetInitErrorAsSymbol(static_cast<InitError>(code)), symbol) << code;
  }
}

TEST(SystemTest, EmptyCallsAnswerAsARuntimeWithoutDevices) {
  System system{System::Calls{}};
  TrackedDevicePose poses[2];
  // Preset to true so the test can see the fallback reset them.
  poses[1].pose_is_valid = true;
  poses[1].device_is_connected = true;
  system.GetDeviceToAbsoluteTrackingPose(TrackingUniverse::kRawAndUncalibrated, 0.0f, poses, 2);
  EXPECT_FALSE(poses[1].pose_is_valid);
  EXPECT_FALSE(poses[1].device_is_connected);
  EXPECT_EQ(system.GetTrackedDeviceClass(1), TrackedDeviceClass::kInvalid);
  EXPECT_EQ(system.GetControllerRoleForTrackedDeviceIndex(1), ControllerRole::kInvalid);
  ControllerState state;
  EXPECT_FALSE(system.GetControllerState(1, &state, sizeof(state)));
}

}  // namespace
}  // namespace tallowin::vr
