/*
 * Finds the studio's top-level X window by its title and clicks buttons of its Trackers panel by
 * moving the pointer to coordinates worked out from a fixed Dear ImGui layout, then sending a
 * synthetic press and release. Find has to succeed first, since it sets the window and width that
 * MovePointerTo places the panel with. MovePointerTo stores the pointer's position, which each
 * SendButton reuses for its event. The display connection is opened in the constructor and closed
 * in the destructor.
 */
#include "app/tests/studio_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace tallowin::testing {
namespace {

// Dear ImGui's default style: a 13-pixel font, frame padding (4, 3), window padding (8, 8),
// item spacing (8, 4), 7 pixels per character. Buttons are as wide as their text plus padding.
constexpr int kRowHeight = 19;
// Rows are 23 pixels apart: the 19-pixel button plus 4 pixels of vertical item spacing.
constexpr int kRowStep = kRowHeight + 4;
// The panel top is at 10, its title bar is 13 + 2 × 3 = 19 high, and window padding adds 8, so the
// first row starts at 37.
constexpr int kFirstRowTop = 10 + kRowHeight + 8;  // below the title bar
constexpr int kCharWidth = 7;

// The centre of `button` relative to the panel's left edge and the window's top.
bool ButtonCentre(const std::string& button, int* x, int* y) {
  // "Set T-Pose" has 10 characters: 70 pixels of text plus 2 × 4 padding gives 78. Its centre is
  // at x = 8 + 39 = 47 and y = 37 + 23 + 9 = 69, and "Set S-Pose" sits one button plus 8 pixels
  // further, at x = 133.
  const int t_pose_width = 10 * kCharWidth + 8;
  if (button == "Set T-Pose") {
    *x = 8 + t_pose_width / 2;
    *y = kFirstRowTop + kRowStep + kRowHeight / 2;
  } else if (button == "Set S-Pose") {
    *x = 8 + t_pose_width + 8 + t_pose_width / 2;
    *y = kFirstRowTop + kRowStep + kRowHeight / 2;
  } else if (button == "Calibrate") {
    *x = 8 + (9 * kCharWidth + 8) / 2;
    *y = kFirstRowTop + 2 * kRowStep + kRowHeight / 2;
  } else {
    // "Focus On Player" and any other name give no position, so a click on them fails.
    return false;
  }
  return true;
}

// A depth-first search from `window`: the window's own name is checked first, then each child
// subtree in order. It returns the first match, or 0 when none matches.
Window FindByName(Display* display, Window window, const char* name) {
  char* window_name = nullptr;
  if (XFetchName(display, window, &window_name) && window_name != nullptr) {
    const bool match = std::strcmp(window_name, name) == 0;
    // XFetchName's string and XQueryTree's child list are allocated by Xlib and are freed with
    // XFree once used.
    XFree(window_name);
    if (match) return window;
  }
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root_return, &parent_return, &children, &count)) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      found = FindByName(display, children[i], name);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

}  // namespace

// XOpenDisplay(nullptr) connects to the server named by DISPLAY and gives null when it cannot;
// Find and MovePointerTo then return false.
StudioWindow::StudioWindow() : display_(XOpenDisplay(nullptr)) {}

StudioWindow::~StudioWindow() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool StudioWindow::Find() {
  Display* display = static_cast<Display*>(display_);
  if (display == nullptr) return false;
  // The search starts from the root, so a title on any nested window is found as well.
  window_ = FindByName(display, DefaultRootWindow(display), "Tallowin Studio");
  if (window_ == 0) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window_, &attributes)) return false;
  // The width places the panel, whose left edge is 410 pixels in from the right.
  width_ = attributes.width;
  return true;
}

bool StudioWindow::MovePointerTo(const std::string& button) {
  Display* display = static_cast<Display*>(display_);
  int x = 0, y = 0;
  if (display == nullptr || window_ == 0 || !ButtonCentre(button, &x, &y)) return false;
  // For a 1280-wide window the panel's left edge is 870, so "Set T-Pose" is clicked at (917, 69).
  x_ = width_ - 410 + x;
  y_ = y;
  // With source None the pointer is moved unconditionally to (x_, y_) in the window's coordinates.
  XWarpPointer(display, None, window_, 0, 0, 0, 0, x_, y_);
  XFlush(display);
  return true;
}

void StudioWindow::SendButton(bool press) {
  Display* display = static_cast<Display*>(display_);
  XEvent event{};
  event.xbutton.type = press ? ButtonPress : ButtonRelease;
  event.xbutton.display = display;
  event.xbutton.window = window_;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.subwindow = None;
  event.xbutton.time = CurrentTime;
  event.xbutton.x = x_;
  event.xbutton.y = y_;
  // The state holds the buttons down before the event: none before the press, button 1 before the
  // release.
  event.xbutton.state = press ? 0 : Button1Mask;
  event.xbutton.button = Button1;
  event.xbutton.same_screen = True;
  // The event mask matches the event type, so clients selecting press or release events receive
  // it.
  XSendEvent(display, window_, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
  XFlush(display);
}

}  // namespace tallowin::testing
