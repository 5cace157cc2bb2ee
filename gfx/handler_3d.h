#pragma once

#include "gfx/mouse_event.h"
#include "gfx/render_state.h"

namespace tallowin::gfx {

// Mouse navigation of a RenderState's model-view, with no enforced up axis (the camera may roll):
//   left drag      orbits the scene about a pivot on the viewing axis, at the depth the world
//                  origin had when the drag began (the origin itself for a camera looking at it),
//                  about the screen-plane axis square to the motion, kOrbitRadiansPerPixel a
//                  pixel: as if the scene were grabbed at its front;
//   right or middle drag  slides the scene with the cursor, `translation_scale` metres a pixel;
//   wheel          moves the camera towards the pivot by `zoom_fraction` of its distance a step.
// Plain arithmetic; runs on the thread that owns the window.
class Handler3D {
 public:
  static constexpr double kOrbitRadiansPerPixel = 0.01;

  // `state` must outlive the handler.
  Handler3D(RenderState& state, double translation_scale, double zoom_fraction);

  void Mouse(const MouseEvent& event);

 private:
  double PivotDepth() const;

  RenderState& state_;
  double translation_scale_;
  double zoom_fraction_;
  int dragging_button_ = -1;  // none
  double last_x_px_ = 0.0;
  double last_y_px_ = 0.0;
  double drag_pivot_depth_ = 1.0;
};

}  // namespace tallowin::gfx
