#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "body/tracker.h"

namespace tallowin {

// Test inputs: samples pushed straight into a tracker, as the packet intake and the VR thread
// would. Either push makes the tracker active for one second.

inline void PushOrientation(Tracker& tracker, const Eigen::Quaterniond& q) {
  TrackerOrientationSample sample;
  sample.orientation = q;
  tracker.PushOrientation(sample);
}

inline void PushPose(Tracker& tracker, const Eigen::Matrix3d& R, const Eigen::Vector3d& p) {
  TrackerPoseSample sample;
  sample.time = GetSteadyTime();
  sample.rotation = R;
  sample.position = p;
  tracker.PushPose(sample);
}

inline Eigen::Quaterniond Turn(double degrees, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * EIGEN_PI / 180.0, axis.normalized()));
}

}  // namespace tallowin
