#pragma once

namespace tallowin::gfx {

// One edge of a view: a fraction of the window (0 = left or bottom edge, 1 = right or top edge)
// or a distance in pixels from the left or bottom edge.
struct Attach {
  enum class Unit { kFraction, kPixels };
  Unit unit = Unit::kFraction;
  double value = 0.0;

  // Implicit from a plain number, which is a fraction, as bounds are mostly written.
  Attach(double fraction = 0.0) : value(fraction) {}  // NOLINT(google-explicit-constructor)
  static Attach Pix(double pixels) {
    Attach attach;
    attach.unit = Unit::kPixels;
    attach.value = pixels;
    return attach;
  }
  // Edge position in pixels for a window extent of `extent` pixels, clamped to the window.
  int Pixels(int extent) const;
};

// Where a view sits in its window. aspect (width / height): 0 fills the bounds; positive or
// negative fits the largest area of that aspect inside the bounds, anchored at the bounds'
// bottom-left corner when positive and centred when negative.
struct ViewBounds {
  Attach bottom = 0.0;
  Attach top = 1.0;
  Attach left = 0.0;
  Attach right = 1.0;
  double aspect = 0.0;
};

// A rectangle of the window in pixels, origin at the bottom-left as glViewport takes it.
struct Viewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // Whether a point given from the window's top-left corner (as the mouse reports) is inside.
  bool ContainsTopDown(double x_px, double y_px, int window_height) const;
};

Viewport LayoutView(const ViewBounds& bounds, int window_width, int window_height);

}  // namespace tallowin::gfx
