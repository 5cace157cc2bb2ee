/*
 * Keeps the panel's check boxes in a vector indexed by the value AddToggle returns, lays their
 * rows out downwards from the top of the panel's area, and turns a left-button press and release
 * on the same row into a flip of that box. Mouse keeps the pressed row between the two events, and
 * RowAt finds rows through RowArea's window-pixel rectangles.
 */
#include "gfx/toggle_panel.h"

#include <cmath>
#include <utility>

namespace tallowin::gfx {

TogglePanel::TogglePanel(std::string name) : name_(std::move(name)) {}

TogglePanel& TogglePanel::SetBounds(Attach bottom, Attach top, Attach left, Attach right) {
  bounds_ = ViewBounds{bottom, top, left, right, 0.0};
  return *this;
}

std::size_t TogglePanel::AddToggle(const std::string& name, bool ticked) {
  const std::string prefix = name_ + ".";
  // The label drops the panel-name prefix only when it is followed by a dot: in panel "menu",
  // "menu.Axis" shows "Axis", while "menuAxis" shows itself.
  const bool prefixed = name.compare(0, prefix.size(), prefix) == 0;
  toggles_.push_back({name, prefixed ? name.substr(prefix.size()) : name, ticked});
  return toggles_.size() - 1;
}

bool TogglePanel::IsTicked(std::size_t index) const {
  return index < toggles_.size() && toggles_[index].ticked;
}

void TogglePanel::SetTicked(std::size_t index, bool ticked) {
  if (index < toggles_.size()) toggles_[index].ticked = ticked;
}

Viewport TogglePanel::RowArea(std::size_t index, const Viewport& area) const {
  Viewport row;
  row.x = area.x;
  row.width = area.width;
  row.height = kRowHeightPx;
  // Rows count down from the top edge: for area.y 0 and height 200, row 0 spans y 168 to 192 and
  // row 1 spans 144 to 168.
  row.y = area.y + area.height - kMarginPx - static_cast<int>(index + 1) * kRowHeightPx;
  return row;
}

int TogglePanel::RowAt(double x_px, double y_px, const Viewport& area, int window_height) const {
  // Points outside the panel miss every row, even where a row rectangle runs past the panel's
  // bottom.
  if (!area.ContainsTopDown(x_px, y_px, window_height)) return -1;
  for (std::size_t i = 0; i < toggles_.size(); ++i) {
    if (RowArea(i, area).ContainsTopDown(x_px, y_px, window_height)) return static_cast<int>(i);
  }
  return -1;
}

void TogglePanel::Mouse(const MouseEvent& event, const Viewport& area, int window_height) {
  if (event.button != 0) return;
  if (event.kind == MouseEvent::Kind::kPress) {
    pressed_row_ = RowAt(event.x_px, event.y_px, area, window_height);
  } else if (event.kind == MouseEvent::Kind::kRelease) {
    const int row = RowAt(event.x_px, event.y_px, area, window_height);
    // A release over another row or outside any row (-1) flips nothing, and pressed_row_ is reset
    // either way.
    if (row >= 0 && row == pressed_row_) {
      toggles_[static_cast<std::size_t>(row)].ticked =
          !toggles_[static_cast<std::size_t>(row)].ticked;
    }
    pressed_row_ = -1;
  }
}

}  // namespace tallowin::gfx
