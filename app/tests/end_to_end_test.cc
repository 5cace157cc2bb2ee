#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_end_to_end_test.h"
#include "app/tests/studio_process.h"
#include "app/tests/udp_helpers.h"
#include "gfx/tests/window_required.h"

namespace tallowin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFile;
using testing::StudioProcess;
using testing::TempRunFolder;
using namespace std::chrono_literals;

// Start-up and shut-down (window and GL teardown, the leak check at exit) are slow under the
// sanitizers and a software renderer on a busy machine; these bound only how long a broken
// program is waited for. That the VR thread ends after its current wait is tested in-process.
constexpr auto kStartUp = 60s;
constexpr auto kShutDown = 30s;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      TALLOWIN_WINDOW_UNAVAILABLE("no display for the studio window");
    }
  }
};

// Each of `parts` occurs in `text`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: \"" << part << "\" in\n" << text;
    from = at + part.size();
  }
}

using testing::CountOf;

// Waits until the studio's window loop runs: its first frame publishes the virtual trackers,
// and the receive threads have started before it.
void WaitForWindowLoop(StudioProcess& studio, testing::BoundUdpPort& message_port) {
  ASSERT_TRUE(message_port.Receive(kStartUp)) << studio.Describe();
  ASSERT_TRUE(studio.WaitForStdout("subscriber running, port: 30020", kStartUp))
      << studio.Describe();
}

// Stops the studio as Ctrl+C or `kill` would and expects an orderly end with exit code 0.
void StopWithSignal(StudioProcess& studio, int signal_number) {
  studio.Signal(signal_number);
  EXPECT_EQ(studio.WaitForExit(kShutDown), std::optional<int>(0)) << studio.Describe();
}

TEST_F(EndToEndTest, StartsRunsAndEndsOnSigterm) {
  TempRunFolder folder;
  testing::BoundUdpPort message_port(30030);
  ASSERT_TRUE(message_port.bound()) << "port 30030 is taken";
  StudioProcess studio(folder.run());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio, message_port));

  // Without a VR runtime the VR thread retries about once a second and reports each failure:
  // two more reports take at least the one-second wait between them.
  const std::string vr_failure = "VR init failed: VRInitError_Init_InstallationNotFound\n";
  const std::size_t reported = CountOf(studio.Stderr(), vr_failure);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(studio.WaitForOutput(
      [&](const std::string&, const std::string& err) {
        return CountOf(err, vr_failure) >= reported + 2;
      },
      5s))
      << studio.Describe();
  EXPECT_GT(std::chrono::steady_clock::now() - start, 800ms) << "retries without waiting";

  StopWithSignal(studio, SIGTERM);
  std::vector<std::string> expected = {
      "Initiate Marrowby Studio. .....\n",
      "config file: ./default_human_joints.json\n",
      "creating joints ...",
      "finished parsing skeleton configs!",
      "joint: ",
      "the sorted joints in depth first order: ",
      "skeleton created!\n",
  };
  for (int port = 30013; port <= 30020; ++port) {
    expected.push_back("socket bind to port: " + std::to_string(port) + "\n");
  }
  expected.push_back("socket set address: 127.0.0.1 : 30030\n");
  expected.push_back(
      "T_head_hmd:\n"
      "   0    0   -1 0.15\n"
      "  -1    0    0    0\n"
      "   0    1    0 0.12\n"
      "   0    0    0    1\n");
  expected.push_back("Run tracker server ......\n");
  for (int port = 30013; port <= 30020; ++port) {
    expected.push_back("subscriber running, port: " + std::to_string(port) + "\n");
  }
  expected.push_back("Exit!\n");
  ExpectInOrder(studio.Stdout(), expected);
  EXPECT_THAT(studio.Stderr(), Not(HasSubstr("Failed to load player config!")));
}

TEST_F(EndToEndTest, WithoutPlayerConfigRunsOnDefaultsAndEndsOnCtrlC) {
  TempRunFolder folder;
  std::filesystem::remove(folder.run() / "player_config.json");
  testing::BoundUdpPort message_port(30030);
  ASSERT_TRUE(message_port.bound()) << "port 30030 is taken";
  StudioProcess studio(folder.run());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio, message_port));
  StopWithSignal(studio, SIGINT);
  EXPECT_THAT(studio.Stderr(), HasSubstr("Failed to load player config!\n"));
  EXPECT_THAT(studio.Stdout(), HasSubstr("Exit!\n"));
}

// Takes the joint `name` and every joint below it out of the skeleton definition in `run`.
void RemoveJointFromRunFolder(const std::filesystem::path& run, const std::string& name) {
  const nlohmann::json config = nlohmann::json::parse(ReadFile(run / "default_human_joints.json"));
  std::set<std::string> subtree = {name};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : config["hierarchy"]) {
      if (subtree.count(entry["name"].get<std::string>()) == 0) continue;
      for (const auto& child : entry["children"]) {
        grew |= subtree.insert(child.get<std::string>()).second;
      }
    }
  }
  testing::RemoveJoints(run, subtree);
}

struct FailureCase {
  std::string name;
  std::function<void(const std::filesystem::path& run)> prepare;
  std::optional<std::uint16_t> taken_port;
  int exit_code;
  std::string error_output;  // part of standard error
  bool opens_sockets;
  std::optional<std::string> log;  // the whole of ./log.txt
  bool with_display = true;
};

TEST_F(EndToEndTest, StartUpFailuresEndWithTheirExitCode) {
  const std::vector<FailureCase> cases = {
      {"no skeleton definition",
       [](const auto& run) { std::filesystem::remove(run / "default_human_joints.json"); },
       std::nullopt, 255, "failed to open default config path!\n", false, std::nullopt},
      {"skeleton without the left leg, which the mounting offsets need",
       [](const auto& run) { RemoveJointFromRunFolder(run, "left_hip"); }, std::nullopt, 255,
       "no joint \"left_hip\"", false, std::nullopt},
      {"skeleton without a joint that a mounting offset needs",
       [](const auto& run) { RemoveJointFromRunFolder(run, "left_knee"); }, std::nullopt, 255,
       "no joint \"left_knee\"", false, std::nullopt},
      {"tracker port taken", [](const auto&) {}, 30016, 1, "bind failed", true, std::nullopt},
      {"no HMD model",
       [](const auto& run) { std::filesystem::remove(run / "assets" / "generic_hmd.obj"); },
       std::nullopt, 255, "", true, "Failed to load hmd obj\n"},
      {"no display", [](const auto&) {}, std::nullopt, 1, "cannot open the studio window", false,
       std::nullopt, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRunFolder folder;
    c.prepare(folder.run());
    std::optional<testing::BoundUdpPort> taken;
    if (c.taken_port) {
      taken.emplace(*c.taken_port);
      ASSERT_TRUE(taken->bound());
    }

    StudioProcess::Options options;
    options.with_display = c.with_display;
    StudioProcess studio(folder.run(), options);
    EXPECT_EQ(studio.WaitForExit(kStartUp), std::optional<int>(c.exit_code)) << studio.Describe();
    EXPECT_THAT(studio.Stderr(), HasSubstr(c.error_output));
    EXPECT_EQ(studio.Stdout().find("socket created!") != std::string::npos, c.opens_sockets)
        << studio.Stdout();
    EXPECT_THAT(studio.Stdout(), Not(HasSubstr("Run tracker server")));
    if (c.log) {
      EXPECT_EQ(ReadFile(folder.run() / "log.txt"), *c.log);
      EXPECT_THAT(studio.Stdout(), HasSubstr("T_head_hmd:\n"));
    }
  }
}

}  // namespace
}  // namespace tallowin
