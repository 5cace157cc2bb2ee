// The studio window on the main thread, the viewer's worker with its own window, and four threads
// feeding every layer, all at once. Meant for ThreadSanitizer and AddressSanitizer.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gfx/tests/window_required.h"
#include "gfx/viewer.h"
#include "viewer/tests/system_pointer.h"
#include "viewer/tests/viewer_window.h"

namespace tallowin {
namespace {

void FeedEveryLayer(PangoViewer& viewer, int thread, const std::atomic<bool>& done) {
  const float f = static_cast<float>(thread);
  for (int i = 0; !done.load(); ++i) {
    const float t = 0.01f * static_cast<float>(i % 500);
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose(0, 3) = t;
    viewer.AddCamPose(pose, {1.0f, t, f / 4});
    viewer.AddTrajectoryPoint({t, f, 0.1f});
    viewer.AddGoal({t, -f, 0.2f}, {0.0f, 1.0f, t});
    BBox3d box;
    box.id = i % 7;
    box.x = t;
    box.size_x = box.size_y = box.size_z = 0.2f;
    box.r = f / 4;
    if (i % 3 == 0) box.corners.assign(8, Eigen::Vector3f(t, f, 0.0f));
    viewer.AddBBox(box);
    SkeletonFrames frames;
    frames.joints["hip"] = pose;
    frames.joints["knee"] = Eigen::Matrix4d::Identity();
    frames.links = {{"hip", "knee"}};
    viewer.SetSkeleton(frames);
    viewer.SetAxis({0.0f, 0.0f, t}, 1.0f);
    viewer.SetGrid({t, 0.0f, 0.0f}, 0.5f, 20);
    viewer.SetBackgroundColor({0.2f, 0.2f, t, 1.0f});
    if (i % 50 == 49) {
      // Keep the layers small, so that each frame stays short.
      viewer.ClearCamPoses();
      viewer.SetTrajectory({{0, 0, 0}, {t, f, 1}}, {1.0f, 1.0f, 0.0f});
      viewer.ClearGoals();
      viewer.RemoveBBox(i % 7);
      viewer.SetCamPoses({pose}, {{1.0f, 1.0f, 1.0f}});
    }
    if (i % 200 == 199) {
      viewer.ClearTrajectory();
      viewer.ClearBBoxes();
      viewer.SetTrajectoryColor({t, 0.5f, 0.5f});
    }
  }
}

TEST(PangoViewerConcurrencyTest, StudioWindowViewerWorkerAndFourFeedersTogether) {
  gfx::ViewerOptions options;
  options.program_name = "studio window";
  options.width = 480;
  options.height = 320;
  options.up_dir = gfx::UpDir::kZUp;
  gfx::Viewer studio(options);
  if (!studio.IsOpen()) TALLOWIN_WINDOW_UNAVAILABLE("no display for a window");

  PangoViewer viewer(testing::kWindowWidth, testing::kWindowHeight);
  std::atomic<int> viewer_frames{0};
  viewer.SetFrameHook([&](gfx::GlWindow&) { ++viewer_frames; });
  std::atomic<bool> done{false};
  std::vector<std::thread> feeders;
  for (int t = 0; t < 4; ++t) {
    feeders.emplace_back([&viewer, &done, t] { FeedEveryLayer(viewer, t, done); });
  }
  viewer.Start();

  // Real pointer motion, made by a client of our own as a user's mouse would: the window system
  // reports it to whichever thread polls next, the studio's on the main thread or the worker.
  testing::SystemPointer pointer;
  ASSERT_TRUE(pointer.Connected());

  // The studio window keeps drawing until the viewer has drawn a good number of frames too.
  int studio_frames = 0;
  studio.SetUserCallback([&] {
    ++studio_frames;
    pointer.MoveTo(100 + 13 * (studio_frames % 50), 80 + 7 * (studio_frames % 40));
    ImGui::Text("viewer frames %d", viewer_frames.load());
    if (viewer_frames.load() >= 20 && studio_frames >= 20) studio.RequestClose();
  });
  studio.Show(5000);

  done = true;
  for (std::thread& feeder : feeders) feeder.join();
  viewer.Stop();
  EXPECT_GE(viewer_frames.load(), 20);
  EXPECT_GE(studio_frames, 20);
  EXPECT_FALSE(PangoViewerTestAccess::trajectory(viewer).empty() &&
               PangoViewerTestAccess::bboxes(viewer).empty() &&
               PangoViewerTestAccess::goals(viewer).empty());
}

}  // namespace
}  // namespace tallowin
