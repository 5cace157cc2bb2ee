#pragma once

#include <chrono>

namespace tallowin::gfx {

// Caps the frame rate where the display does not: after each buffer swap, sleeps until the next
// frame's deadline if the swap returned early (no display synchronisation, as under Xvfb). With
// synchronisation the swap itself already waits and the pacer does not sleep.
class FramePacer {
 public:
  explicit FramePacer(int max_fps);
  void WaitForNextFrame();

 private:
  std::chrono::steady_clock::duration period_{};
  std::chrono::steady_clock::time_point deadline_{};
  bool started_ = false;
};

}  // namespace tallowin::gfx
