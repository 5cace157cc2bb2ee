// The real studio's standard output: a reader that stops reading holds up neither the frames nor
// the stop, and lines reach a file while the studio runs.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_end_to_end_test.h"
#include "app/tests/studio_process.h"
#include "app/tests/studio_window.h"
#include "app/tests/udp_helpers.h"
#include "app/tests/unread_pipe.h"

namespace tallowin {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 60s;
#ifdef TALLOWIN_SANITIZED
// Shut-down includes the window teardown and, under AddressSanitizer, the leak check; frames are
// slower too.
constexpr auto kStopBudget = 20s;
constexpr auto kLineBudget = 5s;
#else
constexpr auto kStopBudget = 2s;
constexpr auto kLineBudget = 1s;
#endif
// A frame loop that has stopped is told from a slow one by this.
constexpr auto kFrameWait = 5s;

class ConsoleEndToEndTest : public testing::StudioEndToEndTest {
 protected:
  // Waits for the first frames, after which the panel is in place for clicks.
  void WaitForWindowLoop(testing::StudioProcess& studio) {
    ASSERT_TRUE(Frames(1, kStartUp)) << studio.Describe();
    ASSERT_TRUE(Frames(3, kFrameWait)) << studio.Describe();
  }

  // Clicks "Set T-Pose", `clicks` times, and checks after each that frames are drawn; then waits
  // until the studio has taken every click (its warning about the missing HMD on standard error).
  void SetTPose(testing::StudioProcess& studio, int clicks) {
    testing::StudioWindow window;
    ASSERT_TRUE(window.Find()) << "no window \"Tallowin Studio\" on the display";
    const std::string taken = "failed to get hmd pose!\n";
    const std::size_t before = testing::CountOf(studio.Stderr(), taken);
    for (int i = 0; i < clicks; ++i) {
      ASSERT_TRUE(window.Click("Set T-Pose", [this] { Frames(2, kFrameWait); }));
      ASSERT_TRUE(Frames(3, kFrameWait)) << "the frame loop stopped after click " << i + 1 << "\n"
                                         << studio.Describe();
    }
    ASSERT_TRUE(studio.WaitForOutput(
        [&](const std::string&, const std::string& err) {
          return testing::CountOf(err, taken) >= before + clicks;
        },
        30s))
        << studio.Describe();
  }
};

// A Ctrl+S in the terminal or `studio | (sleep 1000)`: every line printed to standard output
// would wait. The clicks print lines that end with a flush (one yaw line per sending tracker).
TEST_F(ConsoleEndToEndTest, StandardOutputThatNobodyReadsStopsNeitherFramesNorTheStop) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    testing::UnreadPipe out;
    testing::TempRunFolder folder;
    messages_.Drain();  // the previous studio's last messages
    testing::StudioProcess::Options options;
    options.stdout_fd = out.write_fd();
    testing::StudioProcess studio(folder.run(), options);
    ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio));

    // From here on every write to the studio's standard output would wait.
    out.Fill();

    // One orientation (identity) per body tracker, so that a T-pose prints a yaw line for each.
    for (std::uint8_t id = 3; id <= 10; ++id) {
      std::vector<std::uint8_t> packet(35, 0);
      packet[0] = 'Q';
      packet[1] = id;
      const float w = 1.0f;
      std::memcpy(packet.data() + 6, &w, sizeof(w));
      testing::SendDatagram(static_cast<std::uint16_t>(30010 + id), packet);
    }
    // Whether or not the frames went on, the stop must.
    EXPECT_NO_FATAL_FAILURE(SetTPose(studio, 3));

    studio.Signal(signal_number);
    EXPECT_EQ(studio.WaitForExit(kStopBudget), std::optional<int>(0)) << studio.Describe();
  }
}

// `studio > session.txt` or `studio | tee session.txt`: a line shows while the studio runs, not
// when it ends. "Set T-Pose!" without a sending tracker is a line without a flush of its own.
TEST_F(ConsoleEndToEndTest, LinesReachAFileWhileTheStudioRuns) {
  testing::TempRunFolder folder;
  testing::StudioProcess studio(folder.run());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowLoop(studio));
  ASSERT_NO_FATAL_FAILURE(SetTPose(studio, 1));
  // Printed in the frame that printed the warning on standard error, which has been seen.
  EXPECT_TRUE(studio.WaitForStdout("Set T-Pose!\n", kLineBudget)) << studio.Describe();

  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.WaitForExit(kStartUp), std::optional<int>(0)) << studio.Describe();
  EXPECT_TRUE(studio.WaitForStdout("Exit!\n", 0ms)) << studio.Describe();
}

}  // namespace
}  // namespace tallowin
