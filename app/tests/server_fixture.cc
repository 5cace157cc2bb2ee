/*
 * Fixture for TrackerServer tests: SetUp checks for a display, then copies the run folder and
 * makes it the working directory. MakeServer reads the skeleton through that working directory.
 * TearDown undoes these steps in reverse order.
 */
#include "app/tests/server_fixture.h"

#include <cstdlib>

#include "body/body_config.h"
#include "gfx/tests/window_required.h"

namespace tallowin::testing {

nlohmann::json LoadDefaultSkeletonConfig() {
  nlohmann::json config;
  // The relative path only resolves after SetUp has entered the copied run folder.
  EXPECT_TRUE(LoadSkeletonConfig("./default_human_joints.json", SimpleParams{}, config));
  return config;
}

void ServerTest::SetUp() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    TALLOWIN_WINDOW_UNAVAILABLE("no display for the studio window");
  }
  run_folder_ = std::make_unique<TempRunFolder>();
  working_directory_ = std::make_unique<ScopedWorkingDirectory>(run_folder_->run());
}

void ServerTest::MakeServer(TrackerServerSeams seams) {
  server_ = std::make_unique<TrackerServer>(LoadDefaultSkeletonConfig(), std::move(seams));
}

void ServerTest::TearDown() {
  // The server goes first while its folder still exists, then the directory is restored before the
  // folder is deleted.
  server_.reset();
  working_directory_.reset();
  run_folder_.reset();
}

}  // namespace tallowin::testing
