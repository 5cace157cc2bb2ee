#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "app/tests/udp_helpers.h"
#include "gfx/tests/window_required.h"

namespace tallowin::testing {

// How often `part` occurs in `text` (occurrences may overlap).
inline std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Fixture for tests of the real studio program on a display: it takes the studio's outgoing
// messages (port 30030, one per frame), which tell the test that the frame loop runs. Test thread
// only.
class StudioEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      TALLOWIN_WINDOW_UNAVAILABLE("no display for the studio window");
    }
    ASSERT_TRUE(messages_.bound()) << "port 30030 is taken";
  }

  // Waits for `count` further outgoing messages; false when one does not come within `each`.
  bool Frames(int count, std::chrono::milliseconds each = std::chrono::seconds(30)) {
    for (int i = 0; i < count; ++i) {
      if (!messages_.Receive(each)) return false;
    }
    return true;
  }

  BoundUdpPort messages_{30030};
};

}  // namespace tallowin::testing
