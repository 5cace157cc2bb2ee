#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace tallowin {

// One sensor of the ten-sensor recording at one time.
struct TntSample {
  double t = 0.0;                                         // seconds on the 0.02 s grid
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();  // stored x, y, z, w
  Eigen::Vector3d acc = Eigen::Vector3d::Zero();          // acceleration x, y, z as recorded
};

}  // namespace tallowin
