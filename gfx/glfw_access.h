#pragma once

#include <mutex>
#include <string>

namespace tallowin::gfx {

// GLFW is one process-wide library on one X display connection: its window hints, its event
// queue and Xlib itself are not safe to drive from two threads at once, and glfwPollEvents on any
// thread delivers the events of every window to that thread. The studio window runs on the main
// thread and the second viewer's window on its worker, so every GLFW call of the process (buffer
// swaps and context switches included) is made while a GlfwLock is held. Window callbacks thus
// always run under the lock, whichever thread polled.
//
// The lock is recursive because the studio window holds it over its whole Dear ImGui frame (the
// ImGui GLFW back end's callbacks write ImGui's input state from whichever thread polls) and the
// user callback inside that frame may call window functions that take it again.
class GlfwLock {
 public:
  GlfwLock();
  GlfwLock(const GlfwLock&) = delete;
  GlfwLock& operator=(const GlfwLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

struct GlfwStartResult {
  bool started = false;
  std::string reason;  // why GLFW did not start (empty when it did)
};

// Takes one reference to the initialised library, initialising it for the first one. An X server
// that has just lost its last client resets and refuses connections for a moment, so a display
// that is named but not answering gets a few more tries (about one second, the lock released
// between them). Call without holding a GlfwLock.
GlfwStartResult RetainGlfw();
// Gives back a reference from RetainGlfw; the last one terminates GLFW, destroying any window
// left. Call with no window of the caller's left.
void ReleaseGlfw();

}  // namespace tallowin::gfx
