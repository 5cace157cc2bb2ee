// The viewer's worker under a display (xvfb-run): what each layer puts on screen, the panel's
// toggles and the three ways the loop ends. Frames are read back as pixels.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/png_capture.h"
#include "gfx/tests/window_required.h"
#include "viewer/tests/viewer_window.h"

namespace tallowin {
namespace {

using namespace tallowin::testing;  // NOLINT(build/namespaces)
using Access = PangoViewerTestAccess;

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kGridGrey{102, 102, 102};
const Rgb kBackground{51, 51, 51};
const Rgb kCyan{0, 255, 255};
const Rgb kBoneGrey{204, 204, 204};

#define SKIP_WITHOUT_PICTURE(image) \
  if (!(image)) TALLOWIN_WINDOW_UNAVAILABLE("no window for the viewer (no display?)")  // NOLINT

TEST(PangoViewerDrawingTest, AxesAndGridWhereTheCameraPutsThem) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  const auto image = ThirdFrame(viewer);
  SKIP_WITHOUT_PICTURE(image);
  struct Case {
    const char* what;
    Eigen::Vector3d p_W;
    Rgb colour;
  };
  const std::vector<Case> cases = {
      {"x axis", {0.5, 0.0, 0.0}, kRed},
      {"y axis", {0.0, 0.5, 0.0}, kGreen},
      {"z axis", {0.0, 0.0, 0.5}, kBlue},
      {"grid line x = -1", {-1.0, 0.25, 0.0}, kGridGrey},
      {"grid line y = -1.5", {-0.75, -1.5, 0.0}, kGridGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ColourNear(*image, WindowPixelOf(c.p_W), c.colour));
  }
  // Between grid lines the background shows.
  const Eigen::Vector2d between = WindowPixelOf({-0.75, 0.25, 0.0});
  EXPECT_TRUE(Near(PixelAt(*image, static_cast<int>(between.x()), static_cast<int>(between.y())),
                   kBackground, 8));
}

TEST(PangoViewerDrawingTest, GridCountFromNoneToMoreThanAFrameCanDraw) {
  struct Case {
    int count;
    bool line_at_minus_one;  // the grid line x = -1 shows
    const char* said;        // on standard error, or empty
  };
  for (const Case& c : {Case{-1, false, ""}, Case{0, false, ""}, Case{2, true, ""},
                        Case{1000000000, true, "grid count 1000000000 is drawn as 10000"}}) {
    SCOPED_TRACE(c.count);
    PangoViewer viewer(kWindowWidth, kWindowHeight);
    viewer.SetGrid({0.0f, 0.0f, 5.0f}, 0.5f, c.count);  // the centre's z is not used
    ::testing::internal::CaptureStderr();
    const auto image = ThirdFrame(viewer, {kAxis});
    const std::string said = ::testing::internal::GetCapturedStderr();
    SKIP_WITHOUT_PICTURE(image);
    EXPECT_EQ(ColourNear(*image, WindowPixelOf({-1.0, 0.25, 0.0}), kGridGrey), c.line_at_minus_one);
    if (c.count <= 0) {
      // Nothing of a grid, at most the zero-length lines at the centre.
      EXPECT_LE(CountColour(*image, kGridGrey), 4);
    }
    if (*c.said == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

TEST(PangoViewerDrawingTest, IdentityCameraPoseIsASmallPyramidAtTheOrigin) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  viewer.AddCamPose(Eigen::Matrix4d::Identity(), {1.0f, 0.0f, 1.0f});
  const auto image = ThirdFrame(viewer, {kAxis, kGrid});
  SKIP_WITHOUT_PICTURE(image);
  // The pyramid's pixels span what its apex and its base at z = 0.012 project to.
  Eigen::Vector2d low(1e9, 1e9), high(-1e9, -1e9);
  for (const Eigen::Vector3d& p :
       {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.02, 0.015, 0.012),
        Eigen::Vector3d(-0.02, 0.015, 0.012), Eigen::Vector3d(-0.02, -0.015, 0.012),
        Eigen::Vector3d(0.02, -0.015, 0.012)}) {
    low = low.cwiseMin(WindowPixelOf(p));
    high = high.cwiseMax(WindowPixelOf(p));
  }
  Eigen::Vector2d seen_low(1e9, 1e9), seen_high(-1e9, -1e9);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if (!Near(PixelAt(*image, x, y), {255, 0, 255}, 60)) continue;
      seen_low = seen_low.cwiseMin(Eigen::Vector2d(x, y));
      seen_high = seen_high.cwiseMax(Eigen::Vector2d(x, y));
    }
  }
  ASSERT_LT(seen_low.x(), 1e9) << "no pyramid drawn";
  EXPECT_NEAR(seen_low.x(), low.x(), 2.0);
  EXPECT_NEAR(seen_low.y(), low.y(), 2.0);
  EXPECT_NEAR(seen_high.x(), high.x(), 2.0);
  EXPECT_NEAR(seen_high.y(), high.y(), 2.0);
}

TEST(PangoViewerDrawingTest, TrajectoryOfNPointsIsNMinusOneSegments) {
  // A tent facing the camera: A (y = -1) up to B (z = 1) down to C (y = 1). A closing segment
  // from C back to A would run through the origin.
  const std::vector<Eigen::Vector3f> tent = {{0, -1, 0}, {0, 0, 1}, {0, 1, 0}};
  const Eigen::Vector3d ab(0, -0.5, 0.5), bc(0, 0.5, 0.5), ca(0, 0, 0);
  const Rgb yellow{255, 255, 0};
  struct Case {
    std::size_t points;
    bool ab, bc;
  };
  for (const Case& c :
       {Case{3, true, true}, Case{2, true, false}, Case{1, false, false}, Case{0, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.points << " points");
    PangoViewer viewer(kWindowWidth, kWindowHeight);
    viewer.SetTrajectory({tent.begin(), tent.begin() + static_cast<long>(c.points)},
                         {1.0f, 1.0f, 0.0f});
    const auto image = ThirdFrame(viewer, {kAxis, kGrid});
    SKIP_WITHOUT_PICTURE(image);
    EXPECT_EQ(ColourNear(*image, WindowPixelOf(ab), yellow), c.ab);
    EXPECT_EQ(ColourNear(*image, WindowPixelOf(bc), yellow), c.bc);
    EXPECT_FALSE(ColourNear(*image, WindowPixelOf(ca), yellow));
    if (c.points < 2) {
      EXPECT_EQ(CountColour(*image, yellow), 0);
    }
  }
}

// Every layer fed, every layer toggle turned off: only the skeleton remains.
TEST(PangoViewerDrawingTest, WithEveryLayerToggleOffTheSkeletonIsStillDrawn) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  viewer.AddCamPose(Eigen::Matrix4d::Identity(), {1.0f, 0.0f, 1.0f});
  viewer.SetTrajectory({{0, -1, 0}, {0, 1, 0.5f}}, {1.0f, 1.0f, 0.0f});
  BBox3d box;
  box.size_x = box.size_y = box.size_z = 1.0f;
  box.r = 1.0f;
  box.g = 0.5f;
  viewer.AddBBox(box);
  viewer.AddGoal({0.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f});
  SkeletonFrames skeleton;
  Eigen::Matrix4d hip = Eigen::Matrix4d::Identity();
  hip(2, 3) = 0.6;
  Eigen::Matrix4d knee = Eigen::Matrix4d::Identity();
  knee(1, 3) = 0.6;
  knee(2, 3) = 0.2;
  skeleton.joints = {{"hip", hip}, {"knee", knee}};
  skeleton.links = {{"hip", "knee"}};
  viewer.SetSkeleton(skeleton);
  const auto image = ThirdFrame(viewer, {kAxis, kGrid, kCamPoses, kTrajectory, kBBox3d, kGoal});
  SKIP_WITHOUT_PICTURE(image);
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({0, 0, 0.6}), kCyan));
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({0, 0.6, 0.2}), kCyan));
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({0, 0.3, 0.4}), kBoneGrey));
  // The joint's own axes, 5 cm long.
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({0, 0.04, 0.6}), kGreen));
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({0, 0, 0.64}), kBlue));
  for (const Rgb& hidden : {Rgb{255, 255, 0}, Rgb{255, 0, 255}, Rgb{255, 128, 0}, kGridGrey}) {
    EXPECT_EQ(CountColour(*image, hidden), 0);
  }
  EXPECT_FALSE(ColourNear(*image, WindowPixelOf({0.5, 0, 0}), kRed));               // no axis cross
  EXPECT_FALSE(ColourNear(*image, WindowPixelOf({0, 0.5, 0.5}), {255, 255, 255}));  // no goal
}

TEST(PangoViewerDrawingTest, TickingTerminateEndsTheLoopAndRaisesTheStopFlag) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  int frames = 0;  // worker only until it has ended
  viewer.SetFrameHook([&](gfx::GlWindow& window) {
    if (++frames == 2) ClickRows(window, {kTerminate});
  });
  viewer.Start();
  ASSERT_TRUE(AwaitWorker(viewer, [] { return false; }));
  if (frames == 0) TALLOWIN_WINDOW_UNAVAILABLE("no window for the viewer (no display?)");
  EXPECT_EQ(frames, 2);  // the frame whose input ticked it was the last
  EXPECT_TRUE(Access::stop_flag(viewer));
  viewer.Stop();
}

TEST(PangoViewerDrawingTest, ClosingTheWindowEndsTheLoopWithTheStopFlagDown) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  int frames = 0;
  viewer.SetFrameHook([&](gfx::GlWindow& window) {
    if (++frames == 3) window.RequestClose();  // as the window's close button does
  });
  viewer.Start();
  viewer.Start();  // a second start while the worker runs does nothing
  ASSERT_TRUE(AwaitWorker(viewer, [] { return false; }));
  if (frames == 0) TALLOWIN_WINDOW_UNAVAILABLE("no window for the viewer (no display?)");
  EXPECT_EQ(frames, 3);
  EXPECT_FALSE(Access::stop_flag(viewer));
  EXPECT_TRUE(Access::worker_joinable(viewer));  // ended on its own, not joined yet
  viewer.Stop();                                 // returns at once
  EXPECT_FALSE(Access::worker_joinable(viewer));
}

TEST(PangoViewerDrawingTest, DestroyingARunningViewerStopsItsWorker) {
  std::atomic<int> frames{0};
  {
    PangoViewer viewer(kWindowWidth, kWindowHeight);
    viewer.SetFrameHook([&](gfx::GlWindow&) { ++frames; });
    viewer.Start();
    AwaitWorker(viewer, [&] { return frames.load() >= 2; });
  }  // no Stop: the destructor must join instead of ending the process
  const int seen = frames.load();
  if (seen == 0) TALLOWIN_WINDOW_UNAVAILABLE("no window for the viewer (no display?)");
  EXPECT_GE(seen, 2);
}

TEST(PangoViewerDrawingTest, NoDisplayEndsTheWorkerWithAMessage) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  ::testing::internal::CaptureStderr();
  {
    PangoViewer viewer(kWindowWidth, kWindowHeight);
    viewer.Start();
    EXPECT_TRUE(AwaitWorker(viewer, [] { return false; }));
    viewer.Stop();
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_NE(said.find("PangoViewer: cannot open the window \"3D\""), std::string::npos) << said;
}

// Layers that break their rules are drawn as far as they are sound, and said once.
TEST(PangoViewerDrawingTest, BrokenLayersAreDrawnAsFarAsTheyAreSound) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  Eigen::Matrix4d beside = Eigen::Matrix4d::Identity();
  beside(1, 3) = 0.5;
  viewer.SetCamPoses({Eigen::Matrix4d::Identity(), beside}, {{1.0f, 0.0f, 1.0f}});
  BBox3d box;  // three corners of its own: drawn from its position and size instead
  box.y = -0.8f;
  box.size_x = box.size_y = box.size_z = 0.4f;
  box.r = 1.0f;
  box.g = 0.5f;
  box.corners.assign(3, Eigen::Vector3f(5, 5, 5));
  viewer.AddBBox(box);
  SkeletonFrames skeleton;
  skeleton.joints["hip"] = Eigen::Matrix4d::Identity();
  skeleton.links = {{"hip", "missing"}, {"missing", "hip"}};
  viewer.SetSkeleton(skeleton);
  ::testing::internal::CaptureStderr();
  const auto image = ThirdFrame(viewer, {kAxis, kGrid});
  const std::string said = ::testing::internal::GetCapturedStderr();
  SKIP_WITHOUT_PICTURE(image);
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({0.02, 0.0, 0.012}), {255, 0, 255}));
  EXPECT_FALSE(ColourNear(*image, WindowPixelOf({0.02, 0.5, 0.012}), {255, 0, 255}, 4));
  // A vertical edge of the box, at its corner (-0.2, -1.0), halfway up to 0.2.
  EXPECT_TRUE(ColourNear(*image, WindowPixelOf({-0.2, -1.0, 0.1}), {255, 128, 0}));
  // Each said once, not once a frame.
  for (const std::string message : {"camera poses but 1 colours", "has 3 corners", "missing"}) {
    std::size_t count = 0;
    for (std::size_t at = said.find(message); at != std::string::npos;
         at = said.find(message, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << message << " in:\n" << said;
  }
}

// Leaves viewer-layers.png in the directory the tests run from, for the documentation.
TEST(PangoViewerDrawingTest, ScreenshotWithEveryLayerFed) {
  PangoViewer viewer(kWindowWidth, kWindowHeight);
  for (int i = 0; i < 5; ++i) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 1>(0, 3) << -0.5 + 0.25 * i, -1.0, 0.4;
    pose.block<3, 3>(0, 0) << 1, 0, 0, 0, 0, 1, 0, -1, 0;  // looking along +y
    viewer.AddCamPose(pose, {1.0f, 0.3f + 0.1f * i, 0.2f});
  }
  std::vector<Eigen::Vector3f> spiral;
  for (int i = 0; i <= 200; ++i) {
    const float t = 0.05f * i;
    spiral.emplace_back(0.6f * std::cos(t), 0.6f * std::sin(t), 0.05f * t);
  }
  viewer.SetTrajectory(spiral, {0.9f, 0.8f, 0.2f});
  for (int id = 0; id < 3; ++id) {
    BBox3d box;
    box.id = id;
    box.x = -1.0f;
    box.y = -0.8f + 0.8f * id;
    box.size_x = box.size_y = 0.4f;
    box.size_z = 0.6f + 0.3f * id;
    box.r = 0.2f;
    box.g = 0.6f + 0.1f * id;
    box.b = 1.0f;
    viewer.AddBBox(box);
  }
  viewer.AddGoal({0.0f, 1.2f, 0.0f}, {1.0f, 0.2f, 0.2f});
  SkeletonFrames skeleton;
  // A figure of 1 m: hips, spine, neck, head, knees, ankles and hands.
  const std::vector<std::pair<std::string, Eigen::Vector3d>> joints = {
      {"a_hips", {0, 0, 0.9}},           {"b_spine", {0, 0, 1.2}},
      {"c_neck", {0, 0, 1.5}},           {"d_head", {0, 0, 1.65}},
      {"e_left_knee", {0, 0.12, 0.5}},   {"f_left_ankle", {0, 0.12, 0.1}},
      {"g_right_knee", {0, -0.12, 0.5}}, {"h_right_ankle", {0, -0.12, 0.1}},
      {"i_left_hand", {0, 0.6, 1.4}},    {"j_right_hand", {0, -0.6, 1.4}}};
  for (const auto& [name, p] : joints) {
    Eigen::Matrix4d T = Eigen::Matrix4d::Identity();
    T.block<3, 3>(0, 0) = Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    T.block<3, 1>(0, 3) = 0.6 * p + Eigen::Vector3d(0.5, 0.45, 0.0);  // beside the axis cross
    skeleton.joints[name] = T;
  }
  skeleton.links = {{"a_hips", "b_spine"},
                    {"b_spine", "c_neck"},
                    {"c_neck", "d_head"},
                    {"a_hips", "e_left_knee"},
                    {"e_left_knee", "f_left_ankle"},
                    {"a_hips", "g_right_knee"},
                    {"g_right_knee", "h_right_ankle"},
                    {"c_neck", "i_left_hand"},
                    {"c_neck", "j_right_hand"}};
  viewer.SetSkeleton(skeleton);
  const auto image = ThirdFrame(viewer);
  SKIP_WITHOUT_PICTURE(image);
  const std::string png = (std::filesystem::current_path() / "viewer-layers.png").string();
  EXPECT_TRUE(gfx::WriteRgbPng(*image, png));
  // The panel shows its check boxes: label-coloured pixels in the strip.
  int bright = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 120; ++x) bright += PixelAt(*image, x, y).r > 200;
  }
  EXPECT_GT(bright, 100);
}

}  // namespace
}  // namespace tallowin
