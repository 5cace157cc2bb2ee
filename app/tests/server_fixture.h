#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/tests/run_folder.h"
#include "app/tracker_server.h"

namespace tallowin::testing {

// The shipped skeleton definition with the rest pose of the default measurements, read from the
// working directory as the program does.
nlohmann::json LoadDefaultSkeletonConfig();

// A TrackerServer built as the program builds it, inside a private copy of the run folder that
// is the working directory for the test. Skips the test when no display is available (the
// server cannot exist without its window), or fails it when the run demands a display (see
// gfx/tests/window_required.h); a derived SetUp returns at once after either. The server is
// destroyed before the folder goes.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the server; tests that need other seams call it themselves after SetUp.
  void MakeServer(TrackerServerSeams seams = {});
  // Where a test may leave files that outlive it: the working directory it was started in.
  std::filesystem::path StartDirectory() const { return working_directory_->previous(); }

  std::unique_ptr<TempRunFolder> run_folder_;
  std::unique_ptr<ScopedWorkingDirectory> working_directory_;
  std::unique_ptr<TrackerServer> server_;
};

}  // namespace tallowin::testing
