/*
 * Turns fractional or pixel edges into whole-pixel viewport rectangles, optionally shrunk to a
 * fixed aspect, and tests mouse points against them after flipping y from top-down to bottom-up.
 */
#include "gfx/view_layout.h"

#include <algorithm>
#include <cmath>

namespace tallowin::gfx {

int Attach::Pixels(int extent) const {
  // A fraction is scaled by the extent; either kind is then clamped to the window and rounded, so
  // 0.5 of 801 is 400.5, which gives 401.
  const double pixels = unit == Unit::kPixels ? value : value * extent;
  if (!std::isfinite(pixels)) return 0;
  return static_cast<int>(std::lround(std::clamp(pixels, 0.0, static_cast<double>(extent))));
}

bool Viewport::ContainsTopDown(double x_px, double y_px, int window_height) const {
  const double y_up = window_height - y_px;
  return x_px >= x && x_px < x + width && y_up >= y && y_up < y + height;
}

Viewport LayoutView(const ViewBounds& bounds, int window_width, int window_height) {
  Viewport area;
  area.x = bounds.left.Pixels(window_width);
  area.y = bounds.bottom.Pixels(window_height);
  area.width = std::max(0, bounds.right.Pixels(window_width) - area.x);
  area.height = std::max(0, bounds.top.Pixels(window_height) - area.y);
  const double aspect = std::abs(bounds.aspect);
  // Aspect 0, NaN or infinity, or a zero height, leaves the area unfitted.
  if (!(aspect > 0.0) || !std::isfinite(aspect) || area.height == 0) return area;

  Viewport fitted = area;
  // A 400x100 area at aspect 2 is too wide, so its width becomes 200; with aspect -2 it also moves
  // right by 100.
  if (static_cast<double>(area.width) / area.height > aspect) {
    fitted.width = static_cast<int>(std::lround(area.height * aspect));
  } else {
    fitted.height = static_cast<int>(std::lround(area.width / aspect));
  }
  if (bounds.aspect < 0.0) {
    fitted.x += (area.width - fitted.width) / 2;
    fitted.y += (area.height - fitted.height) / 2;
  }
  return fitted;
}

}  // namespace tallowin::gfx
