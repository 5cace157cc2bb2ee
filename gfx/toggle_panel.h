#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gfx/mouse_event.h"
#include "gfx/view_layout.h"

namespace tallowin::gfx {

// A side panel of named check boxes, one row each from the top, drawn and clicked in its window.
// A check box named "<panel>.<Label>" shows <Label>. A click (press and release of the left
// button on the same row) flips it. The arithmetic is plain; TogglePanelDraw draws it. Owned and
// used by the window's thread.
//
// Drawn with fixed-function OpenGL and a built-in bitmap font rather than Dear ImGui: ImGui keeps
// one process-wide current context, and the studio window runs its own ImGui frames on the main
// thread while the panel's window runs on another.
class TogglePanel {
 public:
  static constexpr int kRowHeightPx = 24;
  static constexpr int kBoxSizePx = 12;
  static constexpr int kMarginPx = 8;

  struct Toggle {
    std::string name;   // full name, "menu.Axis"
    std::string label;  // what the row shows, "Axis"
    bool ticked = false;
  };

  explicit TogglePanel(std::string name);

  const std::string& Name() const { return name_; }
  TogglePanel& SetBounds(Attach bottom, Attach top, Attach left, Attach right);
  const ViewBounds& Bounds() const { return bounds_; }

  // Adds a check box and returns its index, for IsTicked.
  std::size_t AddToggle(const std::string& name, bool ticked);
  bool IsTicked(std::size_t index) const;
  void SetTicked(std::size_t index, bool ticked);
  const std::vector<Toggle>& Toggles() const { return toggles_; }

  // Row `index`'s rectangle in window pixels (bottom-left origin) for the panel at `area`.
  Viewport RowArea(std::size_t index, const Viewport& area) const;
  // The row under a point given from the window's top-left corner, or -1.
  int RowAt(double x_px, double y_px, const Viewport& area, int window_height) const;

  void Mouse(const MouseEvent& event, const Viewport& area, int window_height);

 private:
  std::string name_;
  ViewBounds bounds_;
  std::vector<Toggle> toggles_;
  int pressed_row_ = -1;
};

// Draws the panel into `area` (window pixels): background, check boxes and labels. Needs a
// fixed-function OpenGL context current; restores the OpenGL state it changes.
void TogglePanelDraw(const TogglePanel& panel, const Viewport& area);

}  // namespace tallowin::gfx
