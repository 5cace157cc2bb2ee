// What a window test without a window reports: a skip, or a failure when a display is demanded.
#include "gfx/tests/window_required.h"

#include <gtest/gtest-spi.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace tallowin::testing {
namespace {

// Sets TALLOWIN_REQUIRE_DISPLAY (or removes it, for no value) and restores it at the end.
class ScopedRequireDisplay {
 public:
  // Copies any existing value into before_ first, because the setenv or unsetenv that follows may
  // change the string that getenv's pointer refers to.
  explicit ScopedRequireDisplay(const char* value) {
    if (const char* before = std::getenv(kName)) before_ = before;
    if (value != nullptr) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
  }
  // Puts back the value copied at construction, or removes the variable if it was unset, so each
  // case leaves the environment as it found it.
  ~ScopedRequireDisplay() {
    if (before_) {
      setenv(kName, before_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  // Copying is deleted so that the saved value is restored exactly once.
  ScopedRequireDisplay(const ScopedRequireDisplay&) = delete;
  ScopedRequireDisplay& operator=(const ScopedRequireDisplay&) = delete;

 private:
  static constexpr const char* kName = "TALLOWIN_REQUIRE_DISPLAY";
  std::optional<std::string> before_;
};

// __LINE__ + 3 is the line of TALLOWIN_WINDOW_UNAVAILABLE in OpenNoWindow; adding or removing
// lines between the two breaks the line check below.
constexpr int kReportLine = __LINE__ + 3;  // the line of the macro below
void OpenNoWindow(bool opened) {
  // The unbraced if with an else checks that the macro forms a single statement.
  if (!opened)
    TALLOWIN_WINDOW_UNAVAILABLE("no window: error " << 65544);
  else
    return;
  // Reached only if the macro did not return; the extra result would then fail the size check.
  ADD_FAILURE() << "went on without a window";
}

TEST(WindowRequiredTest, ReportsTheReasonAtTheCallerAndReturns) {
  struct Case {
    const char* require_display;
    ::testing::TestPartResult::Type reported;
  };
  // Unset, "0" and the empty string all give a skip; only exactly "1" makes the missing window a
  // fatal failure.
  for (const Case& c :
       {Case{nullptr, ::testing::TestPartResult::kSkip},
        Case{"0", ::testing::TestPartResult::kSkip}, Case{"", ::testing::TestPartResult::kSkip},
        Case{"1", ::testing::TestPartResult::kFatalFailure}}) {
    SCOPED_TRACE(c.require_display != nullptr ? c.require_display : "(not set)");
    ScopedRequireDisplay require_display(c.require_display);
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      OpenNoWindow(false);
      // With a window nothing is reported, so exactly one result is expected from the pair.
      OpenNoWindow(true);
    }
    ASSERT_EQ(results.size(), 1);
    const ::testing::TestPartResult& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), c.reported);
    EXPECT_NE(std::string(result.message()).find("no window: error 65544"), std::string::npos)
        << result.message();
    // The result must carry the caller's file and line, not those of window_required.h.
    EXPECT_EQ(std::string(result.file_name()), __FILE__);
    EXPECT_EQ(result.line_number(), kReportLine);
  }
}

}  // namespace
}  // namespace tallowin::testing
