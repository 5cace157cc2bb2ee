#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include "app/tests/run_folder.h"
#include "app/tests/test_access.h"
#include "app/tests/tracker_feed.h"
#include "app/tracker_server.h"
#include "body/body_config.h"

namespace tallowin::bench {

// A private copy of the shipped run folder as the working directory while this lives, and the
// skeleton definition read from it as the program reads it (`ok` false when it cannot be).
struct StudioFolder {
  testing::TempRunFolder folder;
  testing::ScopedWorkingDirectory working_directory{folder.run()};
  nlohmann::json config;
  bool ok = LoadSkeletonConfig("./default_human_joints.json", SimpleParams{}, config);
};

// Body trackers worn slightly turned, as straps leave them.
inline Eigen::Quaterniond Worn(int id) { return Turn(7.0 * id, Eigen::Vector3d(1, id, 2)); }

// The HMD on an upright head facing +x: its mounting offset's rotation (the HMD in the head
// frame) is then its world rotation. Any other choice may leave the head's forward axis
// vertical, and the body frame of the T-pose degenerate.
inline Eigen::Matrix3d R_W_hmdUpright(TrackerServer& server) {
  return TrackerServerTestAccess::trackers(server).at(0)->GetBindingPose().GetRotation();
}

// Samples that keep every tracker active: the HMD over the head turned a little, the body
// trackers turned a little from their T-pose records.
inline void FeedTrackers(TrackerServer& server) {
  auto& trackers = TrackerServerTestAccess::trackers(server);
  PushPose(*trackers.at(0),
           Turn(10, Eigen::Vector3d::UnitZ()).toRotationMatrix() * R_W_hmdUpright(server),
           Eigen::Vector3d(0.1, 0.0, 1.6));
  for (int id = 3; id <= 10; ++id) {
    PushOrientation(*trackers.at(id), Worn(id) * Turn(15, Eigen::Vector3d(0, 1, 1)));
  }
}

// A T-pose, an S-pose with every body tracker turned 60 degrees about its x axis, and the
// calibration, as the panel's buttons would run them (main thread).
inline void Calibrate(TrackerServer& server) {
  auto& trackers = TrackerServerTestAccess::trackers(server);
  PushPose(*trackers.at(0), R_W_hmdUpright(server), Eigen::Vector3d(0.0, 0.0, 1.6));
  for (int id = 3; id <= 10; ++id) PushOrientation(*trackers.at(id), Worn(id));
  server.SetTPose();
  for (int id = 3; id <= 10; ++id) {
    PushOrientation(*trackers.at(id), Worn(id) * Turn(60, Eigen::Vector3d::UnitX()));
  }
  server.SetSPose();
  server.Calibrate();
}

}  // namespace tallowin::bench
