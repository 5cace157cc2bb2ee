/*
 * Keeps a process-wide reference count on GLFW under one recursive mutex: RetainGlfw initialises
 * the library for the first reference and ReleaseGlfw terminates it with the last, both while
 * holding the lock.
 */
#include "gfx/glfw_access.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tallowin::gfx {
namespace {

constexpr int kDisplayAttempts = 20;
constexpr std::chrono::milliseconds kDisplayRetryPause{50};

std::recursive_mutex& GlfwMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

int users = 0;  // references from RetainGlfw; guarded by the GLFW lock

}  // namespace

GlfwLock::GlfwLock() : lock_(GlfwMutex()) {}

GlfwStartResult RetainGlfw() {
  const char* display = std::getenv("DISPLAY");
  const bool display_named = display != nullptr && display[0] != '\0';
  for (int attempt = 1;; ++attempt) {
    {
      GlfwLock lock;
      // Once any reference is held, glfwInit is not called again and the count just grows.
      if (users > 0 || glfwInit() == GLFW_TRUE) {
        ++users;
        return {true, ""};
      }
      if (!display_named || attempt >= kDisplayAttempts) {
        const char* reason = nullptr;
        glfwGetError(&reason);
        return {false, reason != nullptr ? reason : "GLFW did not start"};
      }
    }
    // The pause is taken outside the lock, so other threads can reach GLFW in the meantime.
    std::this_thread::sleep_for(kDisplayRetryPause);
  }
}

void ReleaseGlfw() {
  GlfwLock lock;
  if (users > 0 && --users == 0) glfwTerminate();
}

}  // namespace tallowin::gfx
