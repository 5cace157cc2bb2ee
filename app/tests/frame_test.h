#pragma once

#include "app/tests/server_fixture.h"
#include "app/tests/test_access.h"
#include "app/tests/tracker_feed.h"

namespace tallowin {

// A studio server built for a test that calls its per-frame methods directly and feeds its
// trackers through their push methods.
class FrameTest : public testing::ServerTest {
 protected:
  using Access = TrackerServerTestAccess;

  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeServer();
  }

  Tracker& tracker(int id) { return *Access::trackers(*server_).at(id); }
  Skeleton& skeleton() { return *Access::skeleton(*server_); }
};

}  // namespace tallowin
