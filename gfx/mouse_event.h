#pragma once

namespace tallowin::gfx {

// One mouse event of a fixed-function window, positions in window pixels from the top-left
// corner as the window system reports them.
struct MouseEvent {
  enum class Kind { kPress, kRelease, kMove, kScroll };
  Kind kind = Kind::kMove;
  int button = 0;  // GLFW numbering: 0 left, 1 right, 2 middle
  double x_px = 0.0;
  double y_px = 0.0;
  double scroll_steps = 0.0;  // wheel steps, positive when turned away from the user
};

}  // namespace tallowin::gfx
