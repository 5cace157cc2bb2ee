/*
 * Moves the X pointer through a display connection of its own, opened at construction and closed
 * on destruction; when no connection could be opened, MoveTo does nothing.
 */
#include "viewer/tests/system_pointer.h"

#include <X11/Xlib.h>

namespace tallowin::testing {

SystemPointer::SystemPointer() : display_(XOpenDisplay(nullptr)) {}

SystemPointer::~SystemPointer() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void SystemPointer::MoveTo(int x, int y) {
  if (display_ == nullptr) return;
  Display* display = static_cast<Display*>(display_);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XFlush(display);
}

}  // namespace tallowin::testing
