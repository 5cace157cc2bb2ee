#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/async.h>
#include <stb_image.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/server_fixture.h"
#include "app/tests/studio_process.h"
#include "app/tests/test_access.h"
#include "app/tests/udp_helpers.h"

namespace tallowin {
namespace {

using testing::ServerTest;

struct TrackerRow {
  int id;
  const char* role;
  const char* joint;
  Eigen::Vector3d offset;  // translation of the mounting offset, metres
};

// Leg offsets follow from the default measurements: knee - hip = 0.48 - 0.906 and
// ankle - knee = 0.068 - 0.48, in single precision.
const std::vector<TrackerRow>& TrackerRows() {
  static const std::vector<TrackerRow> rows = {
      {0, "HMD", "neck", {0.15, 0, 0.12}},
      {1, "LeftHand", "left_carpus", {0, 0, 0}},
      {2, "RightHand", "right_carpus", {0, 0, 0}},
      {3, "Waist", "hips", {0.06, 0, 0}},
      {4, "LeftLeg", "left_hip", {0.06, 0, -0.326}},
      {5, "RightLeg", "right_hip", {0.06, 0, -0.326}},
      {6, "LeftAnkle", "left_knee", {0.03, 0, -0.412}},
      {7, "RightAnkle", "right_knee", {0.03, 0, -0.412}},
      {8, "LeftFoot", "left_ankle", {0, 0, 0}},
      {9, "RightFoot", "right_ankle", {0, 0, 0}},
      {10, "Chest", "chest", {0.06, 0, 0.05}},
  };
  return rows;
}

TEST_F(ServerTest, ConstructionBuildsTrackersEndpointsAndMeshes) {
  MakeServer();
  TrackerServer& server = *server_;

  auto& trackers = TrackerServerTestAccess::trackers(server);
  ASSERT_EQ(trackers.size(), 11u);
  for (const TrackerRow& row : TrackerRows()) {
    SCOPED_TRACE(row.role);
    const std::shared_ptr<Tracker>& tracker = trackers.at(row.id);
    EXPECT_EQ(tracker->GetName(), row.role);
    ASSERT_NE(tracker->GetBindingJoint(), nullptr);
    EXPECT_EQ(tracker->GetBindingJoint()->GetName(), row.joint);
    const Pose offset = tracker->GetBindingPose();
    EXPECT_TRUE((offset.GetTranslation() - row.offset).isZero(1e-6))
        << offset.GetTranslation().transpose();
    if (row.id != 0) {
      EXPECT_TRUE(offset.GetRotation().isIdentity());
    }
  }
  Eigen::Matrix3d R_head_hmd;
  R_head_hmd << 0, 0, -1, -1, 0, 0, 0, 1, 0;
  EXPECT_EQ(trackers.at(0)->GetBindingPose().GetRotation(), R_head_hmd);

  // Eight receivers, one on each of 30013 to 30020, hold their ports.
  EXPECT_EQ(TrackerServerTestAccess::subscribers(server).size(), 8u);
  for (std::uint16_t port = 30013; port <= 30020; ++port) {
    EXPECT_FALSE(testing::BoundUdpPort(port).bound()) << port;
  }

  EXPECT_EQ(TrackerServerTestAccess::virtual_tracker_ids(server),
            (std::vector<int>{3, 6, 7, 10, 4, 5}));
  for (const char* box : {"Waist", "LeftAnkle", "RightAnkle", "Chest", "LeftLeg", "RightLeg"}) {
    EXPECT_NE(server.viewer().GetSurfaceMesh(box), nullptr) << box;
  }
  EXPECT_EQ(server.viewer().GetSurfaceMesh("LeftFoot"), nullptr);

  // A bone mesh sits on its parent joint's rest pose.
  gfx::SurfaceMesh* thigh = server.viewer().GetSurfaceMesh("left_hip->left_knee");
  ASSERT_NE(thigh, nullptr);
  EXPECT_NEAR(thigh->GetTransform()[3][1], 0.07f, 1e-6f);
  EXPECT_NEAR(thigh->GetTransform()[3][2], 0.906f, 1e-6f);

  // The HMD model waits off to the side until the first HMD pose arrives.
  gfx::SurfaceMesh* hmd = server.viewer().GetSurfaceMesh("Hmd");
  ASSERT_NE(hmd, nullptr);
  glm::mat4 translated(1.0f);
  translated[3] = glm::vec4(0.0f, 2.0f, 0.0f, 1.0f);
  EXPECT_EQ(hmd->GetTransform(), translated);

  EXPECT_EQ(testing::ReadFile("./log.txt"), "");

  // Destruction frees every port, so the next server can bind them again.
  server_.reset();
  for (std::uint16_t port = 30013; port <= 30020; ++port) {
    EXPECT_TRUE(testing::BoundUdpPort(port).bound()) << port;
  }
}

// A log file that cannot be opened is reported and the studio runs without it; the logging
// worker thread does not outlive the server in either case.
TEST_F(ServerTest, LogThatCannotBeOpenedIsReportedAndTheStudioRunsWithout) {
  MakeServer();
  EXPECT_TRUE(spdlog::thread_pool());
  server_.reset();
  EXPECT_FALSE(spdlog::thread_pool()) << "the logging worker outlives the server";

  std::filesystem::remove("./log.txt");
  std::filesystem::create_directory("./log.txt");
  ::testing::internal::CaptureStderr();
  MakeServer();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("cannot open the log ./log.txt: "));
  EXPECT_FALSE(spdlog::thread_pool()) << "a logging worker runs without a log";
  server_->viewer().Show(2);
  EXPECT_TRUE(std::filesystem::is_directory("./log.txt"));
}

// Closing the window ends Run with every stop flag raised; destruction then joins the VR thread
// and the receive threads although no datagram and no VR runtime ever came.
TEST_F(ServerTest, ClosingTheWindowStopsTheServer) {
  MakeServer();
  TrackerServer& server = *server_;
  int frames = 0;
  server.viewer().SetInputHook([&] {
    if (++frames == 3) server.viewer().RequestClose();
  });

  server.Run();

  EXPECT_GE(frames, 3);
  EXPECT_TRUE(TrackerServerTestAccess::stop_flag(server).load());
  EXPECT_NE(TrackerServerTestAccess::vr_thread(server), nullptr);
  server_.reset();
  EXPECT_TRUE(testing::BoundUdpPort(30013).bound());
}

// Leaves studio-rest-pose.png in the directory the tests run from, for the documentation.
TEST_F(ServerTest, ScreenshotShowsTheRestPose) {
  MakeServer();
  const std::string png = (StartDirectory() / "studio-rest-pose.png").string();
  std::filesystem::remove(png);
  // The panel takes its size in its first frames, so the picture is taken after them.
  server_->viewer().Show(2);
  ASSERT_TRUE(server_->viewer().Screenshot(png));

  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << png;
  EXPECT_EQ(width, server_->viewer().WindowWidth());
  // Shaded meshes and the grid differ from the background, which fills the corner.
  int differing = 0;
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (pixels[3 * i + c] != pixels[c]) {
        ++differing;
        break;
      }
    }
  }
  stbi_image_free(pixels);
  EXPECT_GT(differing, width * height / 100);
}

}  // namespace
}  // namespace tallowin
