#pragma once

#include <Eigen/Core>

namespace tallowin {

// One inertial measurement: body-frame angular rate (rad/s) and specific force (m/s^2).
struct ImuSample {
  double time = 0.0;  // seconds
  Eigen::Vector3d angular_rate = Eigen::Vector3d::Zero();
  Eigen::Vector3d acceleration = Eigen::Vector3d::Zero();
};

}  // namespace tallowin
