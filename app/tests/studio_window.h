#pragma once

#include <string>

namespace tallowin::testing {

// Clicks on the "Trackers" panel of a running studio as a user would, through the X server the
// studio draws on (DISPLAY): the pointer is moved onto the button, then the window gets a press
// and a release of the left button. The panel's layout is Dear ImGui's default: the panel at
// (window width - 410, 10), 400 wide; "Focus On Player" on the first row, "Set T-Pose" and
// "Set S-Pose" on the second, "Calibrate" on the third once both poses are taken.
//
// Test thread only. `between_steps` is called after each step and should return once the
// studio has drawn a frame or two (e.g. by waiting for two outgoing messages).
class StudioWindow {
 public:
  StudioWindow();
  ~StudioWindow();
  StudioWindow(const StudioWindow&) = delete;
  StudioWindow& operator=(const StudioWindow&) = delete;

  // Finds the window titled "Tallowin Studio"; false when there is none (yet).
  bool Find();
  // One of "Set T-Pose", "Set S-Pose", "Calibrate"; false when the window is unknown.
  template <typename WaitFrames>
  bool Click(const std::string& button, WaitFrames between_steps) {
    if (!MovePointerTo(button)) return false;
    between_steps();
    SendButton(true);
    between_steps();
    SendButton(false);
    return true;
  }

 private:
  bool MovePointerTo(const std::string& button);
  void SendButton(bool press);

  void* display_ = nullptr;   // Display*
  unsigned long window_ = 0;  // Window
  int width_ = 0;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace tallowin::testing
