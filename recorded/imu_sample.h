#pragma once

#include <Eigen/Core>

namespace tallowin {

// One inertial measurement as recorded. The readers fill it from files; the orientation filters
// and the trackers take it as it is.
struct ImuSample {
  double t = 0.0;                                   // seconds
  Eigen::Vector3d gyro = Eigen::Vector3d::Zero();   // angular rate x, y, z (rad/s for the filters)
  Eigen::Vector3d accel = Eigen::Vector3d::Zero();  // acceleration x, y, z, reader-scaled
};

}  // namespace tallowin
