#include "gfx/frame_pacer.h"

#include <thread>

namespace tallowin::gfx {

FramePacer::FramePacer(int max_fps) {
  if (max_fps > 0) {
    period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / max_fps));
  }
}

void FramePacer::WaitForNextFrame() {
  if (period_.count() == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (started_ && now < deadline_) {
    std::this_thread::sleep_until(deadline_);
    deadline_ += period_;
  } else {
    // First frame, or behind schedule: do not try to catch up with a burst of frames.
    deadline_ = now + period_;
    started_ = true;
  }
}

}  // namespace tallowin::gfx
