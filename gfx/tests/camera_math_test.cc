// The fixed-function viewer's camera, layout, mouse and panel arithmetic, without a display.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <vector>

#include "gfx/handler_3d.h"
#include "gfx/render_state.h"
#include "gfx/toggle_panel.h"
#include "gfx/view_layout.h"

namespace tallowin::gfx {
namespace {

// Pixel coordinates (from the bottom-left) and normalised depth of a camera-frame point.
Eigen::Vector3d ImageOf(const Eigen::Matrix4d& P, const Eigen::Vector3d& p_camera, int width,
                        int height) {
  // homogeneous() appends w = 1, and dividing by clip.w gives normalised device coordinates. x and
  // y in [-1, 1] map onto [0, width] and [0, height], so ndc 0 lands on the centre pixel.
  const Eigen::Vector4d clip = P * p_camera.homogeneous();
  const Eigen::Vector3d ndc = clip.head<3>() / clip.w();
  return {(ndc.x() + 1.0) / 2.0 * width, (ndc.y() + 1.0) / 2.0 * height, ndc.z()};
}

// The camera looks down -z, so depth is -z and the pinhole gives u = fu·x/depth + u0. In the
// second case u = 600·0.5/2 + 500 = 650 and v = 600·(-0.25)/2 + 320 = 245.
TEST(ProjectionMatrixTest, PointsLandWhereThePinholePutsThem) {
  struct Case {
    int width, height;
    double fu, fv, u0, v0, z_near, z_far;
    Eigen::Vector3d p_camera;
  };
  const std::vector<Case> cases = {
      {1000, 640, 600, 600, 500, 320, 0.1, 10000, {0.0, 0.0, -3.0}},
      {1000, 640, 600, 600, 500, 320, 0.1, 10000, {0.5, -0.25, -2.0}},
      {640, 480, 500, 400, 100, 400, 1.0, 3.0, {0.2, -0.1, -2.0}},
      {640, 480, 500, 400, 100, 400, 1.0, 3.0, {-1.0, 0.6, -1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "point " << c.p_camera.transpose());
    const Eigen::Matrix4d P =
        ProjectionMatrix(c.width, c.height, c.fu, c.fv, c.u0, c.v0, c.z_near, c.z_far);
    const double depth = -c.p_camera.z();
    const Eigen::Vector3d image = ImageOf(P, c.p_camera, c.width, c.height);
    EXPECT_NEAR(image.x(), c.fu * c.p_camera.x() / depth + c.u0, 1e-9);
    EXPECT_NEAR(image.y(), c.fv * c.p_camera.y() / depth + c.v0, 1e-9);
    // The near and far planes bound the depth range.
    EXPECT_NEAR(ImageOf(P, {0.0, 0.0, -c.z_near}, c.width, c.height).z(), -1.0, 1e-9);
    EXPECT_NEAR(ImageOf(P, {0.0, 0.0, -c.z_far}, c.width, c.height).z(), 1.0, 1e-9);
  }
}

TEST(ProjectionMatrixTest, ViewerDefaultsByHand) {
  const Eigen::Matrix4d P = ProjectionMatrix(1000, 640, 600, 600, 500, 320, 0.1, 10000);
  // The principal point (500, 320) is the image centre of 1000×640, so the x and y offset terms in
  // the third column are zero.
  Eigen::Matrix4d expected = Eigen::Matrix4d::Zero();
  expected(0, 0) = 1.2;    // 2 * 600 / 1000
  expected(1, 1) = 1.875;  // 2 * 600 / 640
  // These are -(far+near)/(far-near) and -2·far·near/(far-near) with near 0.1 and far 10000:
  // 2·10000·0.1 = 2000.
  expected(2, 2) = -10000.1 / 9999.9;
  expected(2, 3) = -2000.0 / 9999.9;
  expected(3, 2) = -1.0;
  EXPECT_TRUE(P.isApprox(expected, 1e-12)) << P;
}

TEST(ModelViewLookAtTest, ViewerDefaultCameraByHand) {
  const Eigen::Matrix4d T_camera_world = ModelViewLookAt({3, 0, 0.5}, {0, 0, 0}, {0, 0, 1});
  // The eye (3, 0, 0.5) is sqrt(3² + 0.5²) ≈ 3.041 from the origin. This is the -n in the third
  // row that places the world origin n ahead of the camera.
  const double n = std::sqrt(9.25);  // |eye - target|
  Eigen::Matrix4d expected;
  // Rows: the camera's right (world +y), up (tilted back from world z), back (towards the eye).
  expected << 0.0, 1.0, 0.0, 0.0,   //
      -0.5 / n, 0.0, 3.0 / n, 0.0,  //
      3.0 / n, 0.0, 0.5 / n, -n,    //
      0.0, 0.0, 0.0, 1.0;
  EXPECT_TRUE(T_camera_world.isApprox(expected, 1e-12)) << T_camera_world;
}

TEST(ModelViewLookAtTest, EyeAtOriginTargetAheadUpUpwards) {
  struct Case {
    Eigen::Vector3d eye, target, up;
  };
  for (const Case& c :
       {Case{{1, 2, 3}, {-2, 0, 1}, {0, 0, 1}}, Case{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        Case{{-4, 1, 0}, {2, 1, 0}, {0, 1, 0}}}) {
    SCOPED_TRACE(::testing::Message() << "eye " << c.eye.transpose());
    const Eigen::Matrix4d T = ModelViewLookAt(c.eye, c.target, c.up);
    const Eigen::Isometry3d T_camera_world(T);
    // The rotation block must be orthonormal with determinant +1, a proper rotation and not a
    // reflection.
    EXPECT_TRUE((T.topLeftCorner<3, 3>() * T.topLeftCorner<3, 3>().transpose())
                    .isApprox(Eigen::Matrix3d::Identity(), 1e-12));
    EXPECT_NEAR((T.topLeftCorner<3, 3>().determinant()), 1.0, 1e-12);
    // The eye maps to the camera origin, and the target lies straight ahead on -z at its true
    // distance.
    EXPECT_LT((T_camera_world * c.eye).norm(), 1e-12);
    const Eigen::Vector3d target = T_camera_world * c.target;
    EXPECT_NEAR(target.z(), -(c.target - c.eye).norm(), 1e-12);
    EXPECT_NEAR((target.head<2>().norm()), 0.0, 1e-12);
    // The up vector must project onto screen +y with no sideways part.
    EXPECT_GT((T_camera_world.linear() * c.up).y(), 0.0);  // up shows upwards on screen
    EXPECT_NEAR((T_camera_world.linear() * c.up).x(), 0.0, 1e-12);
  }
  // Degenerate requests keep the identity instead of dividing by zero.
  EXPECT_EQ(ModelViewLookAt({1, 1, 1}, {1, 1, 1}, {0, 0, 1}), Eigen::Matrix4d::Identity());
  EXPECT_EQ(ModelViewLookAt({0, 0, 2}, {0, 0, 0}, {0, 0, 1}), Eigen::Matrix4d::Identity());
}

TEST(LayoutViewTest, BoundsAndAspectForSeveralWindows) {
  struct Case {
    const char* what;
    ViewBounds bounds;
    int window_width, window_height;
    Viewport expected;
  };
  // The area starts 120 pixels from the left. At 1120×640 it is 1000×640, exactly aspect 1.5625,
  // so the view fills it.
  const ViewBounds viewer_view{0.0, 1.0, Attach::Pix(120), 1.0, -1.5625};
  ViewBounds anchored = viewer_view;
  anchored.aspect = 1.5625;
  const ViewBounds panel{0.0, 1.0, 0.0, Attach::Pix(120), 0.0};
  const std::vector<Case> cases = {
      {"view fills an area of its own aspect", viewer_view, 1120, 640, {120, 0, 1000, 640}},
      {"narrow window: letterbox, centred", viewer_view, 1000, 640, {120, 38, 880, 563}},
      {"wide window: pillarbox, centred", viewer_view, 1400, 640, {260, 0, 1000, 640}},
      {"positive aspect stays at the bottom-left", anchored, 1400, 640, {120, 0, 1000, 640}},
      {"panel strip", panel, 1000, 640, {0, 0, 120, 640}},
      {"panel wider than the window", panel, 100, 50, {0, 0, 100, 50}},
      {"view squeezed out", viewer_view, 100, 50, {100, 25, 0, 0}},
      {"fractions", ViewBounds{0.25, 0.75, 0.5, 1.0, 0.0}, 800, 600, {400, 150, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Viewport v = LayoutView(c.bounds, c.window_width, c.window_height);
    EXPECT_EQ(v.x, c.expected.x);
    EXPECT_EQ(v.y, c.expected.y);
    EXPECT_EQ(v.width, c.expected.width);
    EXPECT_EQ(v.height, c.expected.height);
  }
}

// The mouse y is counted from the top, so in a 400-high window y 350 is row 50 from the bottom.
// The right edge x = 100 lies outside, so the range is half-open.
TEST(ViewportTest, ContainsTopDownFlipsTheMouseRows) {
  const Viewport lower_left{0, 0, 100, 100};  // in a window 400 high
  EXPECT_TRUE(lower_left.ContainsTopDown(50, 350, 400));
  EXPECT_FALSE(lower_left.ContainsTopDown(50, 50, 400));
  EXPECT_FALSE(lower_left.ContainsTopDown(100, 350, 400));  // right edge excluded
}

// Moves keep the default button 0 and zero scroll steps.
MouseEvent Mouse(MouseEvent::Kind kind, double x, double y, int button = 0, double steps = 0.0) {
  MouseEvent event;
  event.kind = kind;
  event.x_px = x;
  event.y_px = y;
  event.button = button;
  event.scroll_steps = steps;
  return event;
}

// The drag goes from (500, 300) with one halfway move before the full move, so the result must add
// up over several moves. The moves carry button 0, so right and middle drags only work if the
// handler keeps the button from the press.
void Drag(Handler3D& handler, int button, double dx, double dy) {
  handler.Mouse(Mouse(MouseEvent::Kind::kPress, 500, 300, button));
  handler.Mouse(Mouse(MouseEvent::Kind::kMove, 500 + dx / 2, 300 + dy / 2));
  handler.Mouse(Mouse(MouseEvent::Kind::kMove, 500 + dx, 300 + dy));
  handler.Mouse(Mouse(MouseEvent::Kind::kRelease, 500 + dx, 300 + dy, button));
}

// For T = [R t], the eye in world coordinates is −Rᵀt.
Eigen::Vector3d EyeInWorld(const Eigen::Matrix4d& T_camera_world) {
  return -T_camera_world.topLeftCorner<3, 3>().transpose() * T_camera_world.topRightCorner<3, 1>();
}

class Handler3DTest : public ::testing::Test {
 protected:
  // The translation column of model_view is the world origin in camera coordinates.
  Handler3DTest() { state.model_view = ModelViewLookAt({3, 0, 0.5}, {0, 0, 0}, {0, 0, 1}); }
  Eigen::Vector3d OriginInCamera() const { return state.model_view.topRightCorner<3, 1>(); }

  RenderState state;
  // The pan test expects 10 pixels to give 0.1 units, and the wheel test expects 10% of the
  // distance per step.
  Handler3D handler{state, 0.01, 0.1};
};

TEST_F(Handler3DTest, LeftDragOrbitsAboutTheOriginItLooksAt) {
  struct Case {
    double dx, dy;
  };
  // The orbit angle is the drag length times kOrbitRadiansPerPixel; the (12, 16) drag is 20
  // pixels. The camera is reset each case so the angles do not pile up.
  for (const Case& c : {Case{30, 0}, Case{0, -20}, Case{12, 16}}) {
    SCOPED_TRACE(::testing::Message() << "drag " << c.dx << ", " << c.dy);
    state.model_view = ModelViewLookAt({3, 0, 0.5}, {0, 0, 0}, {0, 0, 1});
    const Eigen::Vector3d eye_before = EyeInWorld(state.model_view);
    Drag(handler, 0, c.dx, c.dy);
    const Eigen::Vector3d eye_after = EyeInWorld(state.model_view);
    // The origin stays dead ahead at the same distance; the eye swings by the dragged angle.
    EXPECT_TRUE(OriginInCamera().isApprox(Eigen::Vector3d(0, 0, -std::sqrt(9.25)), 1e-9));
    // The angle between the eye directions, seen from the origin.
    const double angle = std::acos(eye_before.normalized().dot(eye_after.normalized()));
    EXPECT_NEAR(angle, std::hypot(c.dx, c.dy) * Handler3D::kOrbitRadiansPerPixel, 1e-9);
  }
}

TEST_F(Handler3DTest, NoUpAxisIsKeptSoTheHorizonMayTilt) {
  Drag(handler, 0, 0, 60);
  Drag(handler, 0, 60, 0);
  // Row 0 of the rotation is the camera's right axis in world coordinates. After a vertical and
  // then a horizontal orbit it gains a world-z part.
  const Eigen::Vector3d x_W_camera = state.model_view.block<1, 3>(0, 0).transpose();
  EXPECT_GT(std::abs(x_W_camera.z()), 0.05);  // an up-keeping orbit would leave it level
}

TEST_F(Handler3DTest, RightOrMiddleDragPansByTheTranslationScale) {
  for (const int button : {1, 2}) {
    SCOPED_TRACE(button);
    const Eigen::Vector3d before = OriginInCamera();
    Drag(handler, button, 10, -5);
    // A drag of (10, −5) moves the origin by (+0.1, +0.05, 0) in camera coordinates. Right moves
    // the scene right, and up, which is negative mouse y, moves it up.
    EXPECT_TRUE((OriginInCamera() - before).isApprox(Eigen::Vector3d(0.1, 0.05, 0.0), 1e-12));
  }
}

TEST_F(Handler3DTest, WheelZoomsByAFractionOfTheDistance) {
  struct Case {
    double steps, factor;
  };
  // The factor is linear in the steps: 2 steps give 0.8, not 0.9² = 0.81. A negative step moves
  // away. The camera is reset first because zoom changes it.
  for (const Case& c : {Case{1, 0.9}, Case{-1, 1.1}, Case{2, 0.8}}) {
    SCOPED_TRACE(c.steps);
    state.model_view = ModelViewLookAt({3, 0, 0.5}, {0, 0, 0}, {0, 0, 1});
    handler.Mouse(Mouse(MouseEvent::Kind::kScroll, 500, 300, 0, c.steps));
    EXPECT_NEAR(OriginInCamera().norm(), c.factor * std::sqrt(9.25), 1e-9);
  }
}

// Moves with no press and a zero-length drag must leave the matrix exactly equal, not just close.
TEST_F(Handler3DTest, MovesWithoutAButtonDoNothing) {
  const Eigen::Matrix4d before = state.model_view;
  handler.Mouse(Mouse(MouseEvent::Kind::kMove, 10, 10));
  handler.Mouse(Mouse(MouseEvent::Kind::kMove, 200, 90));
  Drag(handler, 0, 0, 0);
  EXPECT_EQ(state.model_view, before);
}

// AddToggle keeps the text after the dot as the label ("menu.Axis" becomes "Axis"). Rows are
// counted from the top using top-down mouse y, and each row centre is the margin plus half a row
// height plus whole rows above it.
TEST(TogglePanelTest, ClicksFlipTheRowTheyBeganAndEndedOn) {
  TogglePanel panel("menu");
  panel.SetBounds(0.0, 1.0, 0.0, Attach::Pix(120));
  const std::size_t axis = panel.AddToggle("menu.Axis", true);
  const std::size_t quit = panel.AddToggle("menu.Terminate", false);
  EXPECT_EQ(panel.Toggles()[axis].label, "Axis");
  const Viewport area = LayoutView(panel.Bounds(), 1000, 640);
  const int h = 640;
  // Rows from the top, kRowHeightPx each below the margin.
  const double row0_y = TogglePanel::kMarginPx + TogglePanel::kRowHeightPx / 2.0;
  const double row1_y = row0_y + TogglePanel::kRowHeightPx;
  EXPECT_EQ(panel.RowAt(60, row0_y, area, h), 0);
  EXPECT_EQ(panel.RowAt(60, row1_y, area, h), 1);
  EXPECT_EQ(panel.RowAt(60, 600, area, h), -1);
  // x = 130 is past the 120-pixel panel.
  EXPECT_EQ(panel.RowAt(130, row0_y, area, h), -1);  // beside the panel

  struct Case {
    const char* what;
    double press_y, release_y;
    int button;
    bool axis, quit;  // afterwards
  };
  // The cases run in order on the same panel, starting with Axis ticked and Terminate not. A press
  // and release on different rows, a right button, or a click below the rows changes nothing.
  const std::vector<Case> cases = {
      {"click on Terminate", row1_y, row1_y, 0, true, true},
      {"click on Axis", row0_y, row0_y, 0, false, true},
      {"press on one row, release on another", row0_y, row1_y, 0, false, true},
      {"right button", row0_y, row0_y, 1, false, true},
      {"below the rows", 600, 600, 0, false, true},
      {"click on Terminate again", row1_y, row1_y, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.Mouse(Mouse(MouseEvent::Kind::kPress, 60, c.press_y, c.button), area, h);
    panel.Mouse(Mouse(MouseEvent::Kind::kRelease, 60, c.release_y, c.button), area, h);
    EXPECT_EQ(panel.IsTicked(axis), c.axis);
    EXPECT_EQ(panel.IsTicked(quit), c.quit);
  }
  // An index that was never added reads as unticked.
  EXPECT_FALSE(panel.IsTicked(99));
}

}  // namespace
}  // namespace tallowin::gfx
