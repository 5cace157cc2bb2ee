/*
 * Tests the Trackers panel: first its text helpers for battery, temperature and yaw, then the
 * panel itself drawn frame by frame by a PanelDriver over a FrameTest server. Each frame's panel
 * text is recorded in the driver's texts(), and clicks run frames through it. The tests check the
 * panel's position, one row per tracker, the frame in which Calibrate appears, and that a click
 * and a controller hold in one frame take the T-pose only once.
 */
#include "app/trackers_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <filesystem>
#include <limits>
#include <string>

#include "app/tests/frame_test.h"
#include "app/tests/panel_driver.h"

namespace tallowin {
namespace {

// Overlapping matches count, because each search resumes one character after the last match:
// Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Battery truncates toward zero and temperature rounds halves away from zero. Values outside the
// int range, infinity and NaN show "---": 2147483520 still prints, but 2^31 does not.
TEST(PanelTextTest, NumbersFromTheNetworkShowAsIntegersOrDashes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    const char* battery;      // truncated toward zero
    const char* temperature;  // rounded, halves away from zero
  } const cases[] = {
      {99.9f, "99", "100"},
      {36.5f, "36", "37"},
      {-0.5f, "0", "-1"},
      {-3.7f, "-3", "-4"},
      {-2147483648.0f, "-2147483648", "-2147483648"},
      {2147483520.0f, "2147483520", "2147483520"},  // the largest float below 2^31
      {2147483648.0f, "---", "---"},
      {-1e10f, "---", "---"},
      {inf, "---", "---"},
      {nan, "---", "---"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatteryText(c.value), c.battery) << c.value;
    EXPECT_EQ(TemperatureText(c.value), c.temperature) << c.value;
  }
}

TEST(PanelTextTest, YawInDegreesWithOneDecimal) {
  EXPECT_EQ(YawText(Eigen::Quaterniond::Identity()), "0.0");
  EXPECT_EQ(YawText(Turn(90, Eigen::Vector3d::UnitZ())), "90.0");
  EXPECT_EQ(YawText(Turn(-45, Eigen::Vector3d::UnitZ())), "-45.0");
}

class TrackersPanelTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // A skipped or failed base setup leaves no server to drive, so no driver is made.
    if (IsSkipped() || HasFatalFailure()) return;
    driver_ = std::make_unique<PanelDriver>(*server_);
    // The panel's first frame only fits it to its content, unseen and not yet clickable.
    driver_->Frames(2);
  }
  void TearDown() override {
    driver_.reset();
    FrameTest::TearDown();
  }

  // The status fills the row's Battery and Temper cells, and the orientation push makes the
  // tracker Active and gives it a yaw.
  void Feed(int id, float battery, float temperature, const Eigen::Quaterniond& q) {
    TrackerStatus status;
    status.battery = battery;
    status.temperature = temperature;
    tracker(id).SetStatus(status);
    PushOrientation(tracker(id), q);
  }

  std::unique_ptr<PanelDriver> driver_;
};

TEST_F(TrackersPanelTest, ThePanelSitsInTheTopRightCorner) {
  // The panel's x of 870 follows from 1280 − 410.
  ASSERT_EQ(server_->viewer().WindowWidth(), 1280);
  driver_->Frames(1);
  const ImGuiWindow* window = ImGui::FindWindowByName("Trackers");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Pos.x, 870.0f);
  EXPECT_EQ(window->Pos.y, 10.0f);
  EXPECT_EQ(window->Size.x, 400.0f);
}

TEST_F(TrackersPanelTest, OneRowPerTrackerWithItsStatus) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Per the expected lines, id 3 is Waist, id 4 LeftLeg, id 5 RightLeg, id 8 LeftFoot and id 9
  // RightFoot. Id 3 gives "99", "37" and yaw "90.0", while id 5's 1e10 and −inf both give "---".
  Feed(3, 99.9f, 36.5f, Turn(90, Eigen::Vector3d::UnitZ()));
  Feed(4, nan, -0.5f, Eigen::Quaterniond::Identity());
  Feed(5, 1e10f, -std::numeric_limits<float>::infinity(), Turn(-30, Eigen::Vector3d::UnitZ()));
  // A sample too short to have an orientation shows no yaw; a huge one shows its own.
  Feed(8, 50.0f, 20.0f, Eigen::Quaterniond(0, 1.18e-38, 0, 0));
  Feed(9, 50.0f, 20.0f, Eigen::Quaterniond(Turn(90, Eigen::Vector3d::UnitZ()).coeffs() * 1e30));
  driver_->Frames(2);

  // Only the last frame's text is checked.
  const std::string& text = driver_->texts().back();
  // The trackers never fed (HMD, LeftHand, Chest) are Lost and have no yaw cell, and the HMD's
  // battery shows "---".
  for (const char* line :
       {"| Tracker | Status | Battery | Fps | Temper | Yaw |\n", "| HMD | Lost | --- | 0 | 0 |\n",
        "| LeftHand | Lost | 0 | 0 | 0 |\n", "| Waist | Active | 99 | 0 | 37 | 90.0 |\n",
        "| LeftLeg | Active | --- | 0 | -1 | 0.0 |\n",
        "| RightLeg | Active | --- | 0 | --- | -30.0 |\n", "| LeftFoot | Active | 50 | 0 | 20 |\n",
        "| RightFoot | Active | 50 | 0 | 20 | 90.0 |\n", "| Chest | Lost | 0 | 0 | 0 |\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
  }
  // No pose has been taken, so the Calibrate button is absent.
  EXPECT_EQ(text.find("Calibrate"), std::string::npos);

  // The picture for the documentation: the rest skeleton with the HMD on its head.
  const Pose T_W_hmd = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(-0.01, 0, 1.55)) *
                       tracker(0).GetBindingPose();
  // The HMD is put at 1.55 up through its binding pose, so the screenshot shows the skeleton with
  // the HMD on its head.
  PushPose(tracker(0), T_W_hmd.GetRotation(), T_W_hmd.GetTranslation());
  const std::filesystem::path picture = StartDirectory() / "studio-panel.png";
  EXPECT_TRUE(server_->viewer().Screenshot(picture.string()));
  EXPECT_GT(std::filesystem::file_size(picture), 0u);
}

TEST_F(TrackersPanelTest, CalibrateShowsInTheFrameTheSecondPoseIsTaken) {
  ::testing::internal::CaptureStdout();
  driver_->Click("Set T-Pose");
  driver_->Click("Set S-Pose");
  const std::vector<std::string>& texts = driver_->texts();
  // Six frames are recorded in all, and the last one is the frame that takes the S-pose. Calibrate
  // must appear there and in none of the five before it.
  ASSERT_EQ(texts.size(), 6u);
  for (std::size_t frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(texts[frame].find("Calibrate"), std::string::npos) << frame;
  }
  EXPECT_NE(texts[5].find("Calibrate"), std::string::npos);

  driver_->Click("Calibrate");
  driver_->Click("Focus On Player");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Set T-Pose!\n"), std::string::npos);
  EXPECT_NE(out.find("Set S-Pose!\n"), std::string::npos);
  // No tracker sent anything: nothing was calibrated, and the panel's line says so.
  EXPECT_NE(out.find("Calibrate ......\nCalibrate: no tracker was calibrated: no body tracker has "
                     "both a T-pose and an S-pose record\n"),
            std::string::npos)
      << out;
  // "Focus On Player" prints the root position.
  EXPECT_NE(out.find("root position:--------------------- 0\n0\n0\n"), std::string::npos) << out;
  // Calibrate marks the server calibrated even though no tracker was.
  EXPECT_TRUE(Access::calibrated(*server_));
}

// The controller hold and the button both ask for the T-pose; one frame takes it once.
TEST_F(TrackersPanelTest, HoldAndClickInOneFrameTakeOneTPose) {
  struct Case {
    bool click, hold;
  } const cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "click " << c.click << ", hold " << c.hold);
    // The same flag serves every case; each case must leave it false, which is checked at its end.
    std::atomic<bool>& requested = Access::t_pose_requested(*server_);
    // The hold is simulated by raising the flag the VR loop would raise; with a click it is raised
    // between the click's steps.
    const auto raise = [&requested, &c] {
      if (c.hold) requested = true;
    };
    ::testing::internal::CaptureStdout();
    if (c.click) {
      driver_->Click("Set T-Pose", raise);
    } else {
      driver_->Frames(1);
      raise();
      driver_->Frames(1);
    }
    // One more frame is drawn, so a second T-pose taken later would also show in the count.
    driver_->Frames(1);
    EXPECT_EQ(Count(::testing::internal::GetCapturedStdout(), "Set T-Pose!"), 1u);
    EXPECT_FALSE(requested);
  }
}

}  // namespace
}  // namespace tallowin
