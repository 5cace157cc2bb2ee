#include "gfx/handler_3d.h"

#include <Eigen/Geometry>
#include <cmath>

namespace tallowin::gfx {
namespace {

constexpr double kMinPivotDepth = 0.05;  // metres; a pivot behind or at the camera uses this
constexpr double kDefaultPivotDepth = 1.0;

Eigen::Matrix4d Translation(double x, double y, double z) {
  Eigen::Matrix4d T = Eigen::Matrix4d::Identity();
  T.topRightCorner<3, 1>() << x, y, z;
  return T;
}

}  // namespace

Handler3D::Handler3D(RenderState& state, double translation_scale, double zoom_fraction)
    : state_(state), translation_scale_(translation_scale), zoom_fraction_(zoom_fraction) {}

double Handler3D::PivotDepth() const {
  // The origin's depth in front of the camera: -z of its camera coordinates.
  const double depth = -state_.model_view(2, 3);
  if (!std::isfinite(depth)) return kDefaultPivotDepth;
  return depth > kMinPivotDepth ? depth : kMinPivotDepth;
}

void Handler3D::Mouse(const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::kPress:
      if (dragging_button_ < 0) {
        dragging_button_ = event.button;
        drag_pivot_depth_ = PivotDepth();
      }
      last_x_px_ = event.x_px;
      last_y_px_ = event.y_px;
      return;
    case MouseEvent::Kind::kRelease:
      if (event.button == dragging_button_) dragging_button_ = -1;
      return;
    case MouseEvent::Kind::kScroll: {
      const double d = PivotDepth();
      state_.model_view =
          Translation(0.0, 0.0, event.scroll_steps * zoom_fraction_ * d) * state_.model_view;
      return;
    }
    case MouseEvent::Kind::kMove:
      break;
  }
  const double dx_px = event.x_px - last_x_px_;
  const double dy_px = event.y_px - last_y_px_;  // positive downwards
  last_x_px_ = event.x_px;
  last_y_px_ = event.y_px;
  if (dragging_button_ < 0 || (dx_px == 0.0 && dy_px == 0.0)) return;

  if (dragging_button_ == 0) {
    // Turn the scene about the pivot, in camera coordinates, as if grabbed at its front.
    const double d = drag_pivot_depth_;
    // The turn's axis lies in the screen plane, square to the drag, so that a straight drag
    // turns about one axis by an angle proportional to its length.
    const Eigen::Vector3d axis(dy_px, dx_px, 0.0);
    Eigen::Matrix4d R = Eigen::Matrix4d::Identity();
    R.topLeftCorner<3, 3>() =
        Eigen::AngleAxisd(axis.norm() * kOrbitRadiansPerPixel, axis.normalized())
            .toRotationMatrix();
    state_.model_view =
        Translation(0.0, 0.0, -d) * R * Translation(0.0, 0.0, d) * state_.model_view;
  } else {
    // The scene follows the cursor: right on screen is +x, down is -y in the camera frame.
    state_.model_view = Translation(dx_px * translation_scale_, -dy_px * translation_scale_, 0.0) *
                        state_.model_view;
  }
}

}  // namespace tallowin::gfx
