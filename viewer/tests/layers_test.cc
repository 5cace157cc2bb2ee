// The viewer's layers as the feeding operations leave them, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/tests/test_access.h"

namespace tallowin {
namespace {

using Access = PangoViewerTestAccess;

// Builds a cube of edge `size` at (x, 0, 0) whose colour is taken from the vector's x, y and z
// components as r, g and b; every other field keeps its default value.
BBox3d Box(int id, float x, float size, const Eigen::Vector3f& color) {
  BBox3d box;
  box.id = id;
  box.x = x;
  box.size_x = box.size_y = box.size_z = size;
  box.r = color.x();
  box.g = color.y();
  box.b = color.z();
  return box;
}

// Goals at x = 0 … 100 are added, 101 in all, and x = 1 … 100 must remain: the oldest is dropped
// from the front. The colour is the last one given, (0, 0, 100 / 100) = (0, 0, 1), and before any
// goal it is unset.
TEST(PangoViewerLayersTest, GoalsKeepTheNewestHundredAndTheLastColour) {
  PangoViewer viewer(640, 480);
  EXPECT_FALSE(Access::goal_color(viewer).has_value());
  for (int i = 0; i < 101; ++i) {
    viewer.AddGoal(Eigen::Vector3f(static_cast<float>(i), 0, 0), Eigen::Vector3f(0, 0, i / 100.0f));
  }
  const auto goals = Access::goals(viewer);
  ASSERT_EQ(goals.size(), 100u);
  for (std::size_t k = 0; k < goals.size(); ++k) {
    EXPECT_EQ(goals[k].x(), static_cast<float>(k + 1));  // the first one dropped, order kept
  }
  EXPECT_EQ(*Access::goal_color(viewer), Eigen::Vector3f(0, 0, 1));
  // Clearing empties the queue only, so a goal added later is still drawn in the last colour.
  viewer.ClearGoals();
  EXPECT_TRUE(Access::goals(viewer).empty());
  EXPECT_EQ(*Access::goal_color(viewer), Eigen::Vector3f(0, 0, 1));  // the colour stays
}

// A box whose id is already stored replaces every field of the stored one; nothing of the first
// id-7 box is merged into the second.
TEST(PangoViewerLayersTest, BoxesAreKeyedByIdAndReplacedWhole) {
  PangoViewer viewer(640, 480);
  BBox3d first = Box(7, 1.0f, 2.0f, {1, 0, 0});
  first.corners.assign(8, Eigen::Vector3f(9, 9, 9));
  first.extra = {1, 2, 3};
  viewer.AddBBox(first);
  viewer.AddBBox(Box(3, 0.0f, 1.0f, {0, 1, 0}));
  const BBox3d second = Box(7, -1.0f, 0.5f, {0, 0, 1});  // same id, no corners
  viewer.AddBBox(second);
  auto boxes = Access::bboxes(viewer);
  ASSERT_EQ(boxes.size(), 2u);
  // The boxes live in a std::map, so iteration runs by ascending id: 3 comes before 7 although it
  // was added after.
  EXPECT_EQ(boxes.begin()->first, 3);  // ascending ids
  const BBox3d& stored = boxes.at(7);
  EXPECT_EQ(stored.x, -1.0f);
  EXPECT_EQ(stored.size_x, 0.5f);
  EXPECT_TRUE(stored.corners.empty());  // the old corners went with the old box
  EXPECT_EQ(stored.extra, Eigen::Vector3f::Zero());
  EXPECT_EQ(stored.b, 1.0f);

  // An unknown id is ignored rather than reported.
  viewer.RemoveBBox(42);  // not stored: nothing changes
  EXPECT_EQ(Access::bboxes(viewer).size(), 2u);
  viewer.RemoveBBox(3);
  boxes = Access::bboxes(viewer);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.begin()->first, 7);
  viewer.ClearBBoxes();
  EXPECT_TRUE(Access::bboxes(viewer).empty());
}

// SetCamPoses replaces both the poses and their colours, and ClearCamPoses empties both lists
// together.
TEST(PangoViewerLayersTest, CamPosesTrajectoryAndSkeletonFeeding) {
  PangoViewer viewer(640, 480);
  Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
  pose(0, 3) = 1.5;
  viewer.AddCamPose(pose, {1, 0, 0});
  viewer.AddCamPose(Eigen::Matrix4d::Identity(), {0, 1, 0});
  ASSERT_EQ(Access::cam_poses(viewer).size(), 2u);
  EXPECT_EQ(Access::cam_poses(viewer)[0], pose);
  EXPECT_EQ(Access::cam_pose_colors(viewer)[1], Eigen::Vector3f(0, 1, 0));
  viewer.SetCamPoses({pose}, {{0, 0, 1}});
  EXPECT_EQ(Access::cam_poses(viewer).size(), 1u);
  const std::vector<Eigen::Vector3f> blue = {{0, 0, 1}};
  EXPECT_EQ(Access::cam_pose_colors(viewer), blue);
  viewer.ClearCamPoses();
  EXPECT_TRUE(Access::cam_poses(viewer).empty());
  EXPECT_TRUE(Access::cam_pose_colors(viewer).empty());

  // The trajectory colour before any is set.
  EXPECT_EQ(Access::trajectory_color(viewer), Eigen::Vector3f(0.5f, 0.2f, 0.6f));
  // This point must vanish because the SetTrajectory call below replaces the whole list.
  viewer.AddTrajectoryPoint({1, 1, 1});
  const std::vector<Eigen::Vector3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  viewer.SetTrajectory(points, {0, 1, 1});
  EXPECT_EQ(Access::trajectory(viewer), points);  // replaced, not appended
  EXPECT_EQ(Access::trajectory_color(viewer), Eigen::Vector3f(0, 1, 1));
  // Set just before clearing, to show that ClearTrajectory leaves the colour alone.
  viewer.SetTrajectoryColor({1, 1, 0});
  viewer.ClearTrajectory();
  EXPECT_TRUE(Access::trajectory(viewer).empty());
  EXPECT_EQ(Access::trajectory_color(viewer), Eigen::Vector3f(1, 1, 0));

  SkeletonFrames frames;
  frames.joints["root"] = Eigen::Matrix4d::Identity();
  frames.joints["neck"] = pose;
  frames.links = {{"root", "neck"}};
  viewer.SetSkeleton(frames);
  frames.joints.clear();  // the viewer kept its own copy
  const SkeletonFrames stored = Access::skeleton(viewer);
  EXPECT_EQ(stored.joints.size(), 2u);
  EXPECT_EQ(stored.joints.at("neck"), pose);
  ASSERT_EQ(stored.links.size(), 1u);
  EXPECT_EQ(stored.links[0].second, "neck");
}

// Corners come as the four bottom ones at z, ordered (−x, −y), (−x, +y), (+x, +y), (+x, −y) from
// half the sizes around (x, y), then the same four at z + size_z / 2. For the placed box, 1 ± 2
// gives x = −1 and 3, −2 ± 0.5 gives y = −2.5 and −1.5, and the top is 0.5 + 3 / 2 = 2.
TEST(PangoViewerBoxCornersTest, BottomFaceAtZTopHalfTheHeightAbove) {
  struct Case {
    const char* what;
    BBox3d box;
    std::vector<Eigen::Vector3f> expected;
  };
  BBox3d unit;
  unit.size_x = unit.size_y = unit.size_z = 2.0f;
  BBox3d placed;
  placed.x = 1.0f;
  placed.y = -2.0f;
  placed.z = 0.5f;
  placed.size_x = 4.0f;
  placed.size_y = 1.0f;
  placed.size_z = 3.0f;
  const std::vector<Case> cases = {
      {"size 2 at the origin",
       unit,
       {{-1, -1, 0},
        {-1, 1, 0},
        {1, 1, 0},
        {1, -1, 0},
        {-1, -1, 1},
        {-1, 1, 1},
        {1, 1, 1},
        {1, -1, 1}}},
      {"placed and stretched",
       placed,
       {{-1, -2.5f, 0.5f},
        {-1, -1.5f, 0.5f},
        {3, -1.5f, 0.5f},
        {3, -2.5f, 0.5f},
        {-1, -2.5f, 2},
        {-1, -1.5f, 2},
        {3, -1.5f, 2},
        {3, -2.5f, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting sizes of 0, 3, 8 and 12 cover too short, exact and too long: the result must be
    // exactly the eight corners each time.
    for (const std::size_t start_size : {0u, 3u, 8u, 12u}) {  // any scratch array is refilled
      std::vector<Eigen::Vector3f> corners(start_size, Eigen::Vector3f(7, 7, 7));
      Access::ComputeBoxCorners(c.box, corners);
      EXPECT_EQ(corners, c.expected);
    }
  }
}

// With no worker, Stop only raises the flag; a second Stop still finds nothing to join, and the
// layers keep accepting data afterwards.
TEST(PangoViewerLifecycleTest, StopWithoutStartOnlyRaisesTheFlag) {
  PangoViewer viewer(640, 480);
  EXPECT_FALSE(Access::stop_flag(viewer));
  viewer.Stop();
  EXPECT_TRUE(Access::stop_flag(viewer));
  EXPECT_FALSE(Access::worker_joinable(viewer));
  viewer.Stop();                         // again: still nothing to join
  viewer.AddGoal({1, 2, 3}, {1, 1, 1});  // layers stay usable
  EXPECT_EQ(Access::goals(viewer).size(), 1u);
}

}  // namespace
}  // namespace tallowin
