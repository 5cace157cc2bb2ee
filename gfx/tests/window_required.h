#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tallowin::testing {

// True when the run demands a display (TALLOWIN_REQUIRE_DISPLAY=1): a window test that cannot
// open its window then fails instead of passing as skipped, so a broken display set-up cannot
// hide every window test behind a green run.
inline bool DisplayRequired() {
  const char* required = std::getenv("TALLOWIN_REQUIRE_DISPLAY");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

// Records, at the test's own file and line, the skip or the fatal failure of
// TALLOWIN_WINDOW_UNAVAILABLE; the macro itself returns. One return statement and no `if` of its
// own, so the macro nests in an unbraced `if` (with or without `else`) without a warning.
class WindowUnavailableReport {
 public:
  WindowUnavailableReport(const char* file, int line) : file_(file), line_(line) {}
  void operator=(const ::testing::Message& reason) const {
    if (DisplayRequired()) {
      GTEST_FAIL_AT(file_, line_) << reason;
    } else {
      // gtest has no public skip with a place of its own; this is what GTEST_SKIP expands to.
      GTEST_MESSAGE_AT_(file_, line_, "", ::testing::TestPartResult::kSkip) << reason;
    }
  }

 private:
  const char* file_;
  int line_;
};

}  // namespace tallowin::testing

// For a test that finds it cannot open its window: returns from the current test function (a
// TEST body or a fixture's SetUp, both void) with a skip, or with a fatal failure when the run
// demands a display. Either way gtest does not run the test body after such a SetUp.
//   if (!opened.window) TALLOWIN_WINDOW_UNAVAILABLE("no window: " << opened.error);
// `reason` is streamed into the message, so it may chain as above; say why there is no window.
//
// Inside a helper function the macro returns from the helper only: the test that called it must
// stop itself, e.g. `if (IsSkipped() || HasFatalFailure()) return;` after the call.
#define TALLOWIN_WINDOW_UNAVAILABLE(reason)                                                      \
  return ::tallowin::testing::WindowUnavailableReport(__FILE__, __LINE__) = ::testing::Message() \
                                                                            << reason
