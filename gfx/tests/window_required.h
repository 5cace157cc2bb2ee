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

}  // namespace tallowin::testing

// For a test that finds it cannot open its window: returns from the current test function (a
// TEST body or a fixture's SetUp, both void) with a skip, or with a fatal failure when the run
// demands a display. Either way gtest does not run the test body after such a SetUp.
//   if (!opened.window) TALLOWIN_WINDOW_UNAVAILABLE("no window: " << opened.error);
// `reason` is streamed into the message, so it may chain as above; say why there is no window.
//
// Inside a helper function the macro returns from the helper only: the test that called it must
// stop itself, e.g. `if (IsSkipped() || HasFatalFailure()) return;` after the call.
//
// The switch keeps an `else` written after the macro from binding to the macro's own `if`.
#define TALLOWIN_WINDOW_UNAVAILABLE(reason)       \
  switch (0)                                      \
  case 0:                                         \
  default:                                        \
    if (::tallowin::testing::DisplayRequired()) { \
      GTEST_FAIL() << reason;                     \
    } else                                        \
      GTEST_SKIP() << reason
