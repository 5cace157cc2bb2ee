#include "imu/orientation_filter.h"

#include <cmath>

#include "geometry/rotation.h"

namespace tallowin {

namespace {
// Below this an acceleration or a gradient has no usable direction.
constexpr double kMinNorm = 1e-5;
}  // namespace

OrientationFilter::OrientationFilter(const Eigen::Vector3d& gyro_bias_rad_s,
                                     const Eigen::Vector3d& accel_bias, double beta)
    : gyro_bias_(gyro_bias_rad_s), accel_bias_(accel_bias), beta_(beta) {}

void OrientationFilter::Init(double t_s, const Eigen::Quaterniond& q_W_S, const ImuSample& s) {
  start_time_ = t_s;
  orientation_ = q_W_S;
  gyro_orientation_ = q_W_S;
  last_sample_ = s;
  initialized_ = true;
}

void OrientationFilter::Update(const ImuSample& s) {
  if (initialized_) {
    const double dt_s = s.t - last_sample_.t;
    IntegrateGyro(dt_s, s);
    FuseAccel(dt_s, s);
  } else {
    start_time_ = s.t;
  }
  last_sample_ = s;  // both steps above read the previous sample
}

bool OrientationFilter::GetOrientation(Eigen::Quaterniond& out, std::uint8_t which) const {
  if (!initialized_) return false;
  if (which == kFused) {
    out = orientation_;
  } else if (which == kGyroOnly) {
    out = gyro_orientation_;
  } else {
    return false;
  }
  return true;
}

void OrientationFilter::IntegrateGyro(double dt_s, const ImuSample& s) {
  const Eigen::Vector3d rate_rad_s = s.gyro - gyro_bias_;
  gyro_orientation_ = gyro_orientation_ * QuaternionFromRotationVector(rate_rad_s * dt_s);
}

void OrientationFilter::FuseAccel(double dt_s, const ImuSample& s) {
  const double q0 = orientation_.w(), q1 = orientation_.x(), q2 = orientation_.y(),
               q3 = orientation_.z();
  const Eigen::Vector3d w = 0.5 * (last_sample_.gyro + s.gyro) - gyro_bias_;

  // q_dot = 1/2 q (x) (0, w)
  double q_dot0 = 0.5 * (-q1 * w.x() - q2 * w.y() - q3 * w.z());
  double q_dot1 = 0.5 * (q0 * w.x() + q2 * w.z() - q3 * w.y());
  double q_dot2 = 0.5 * (q0 * w.y() - q1 * w.z() + q3 * w.x());
  double q_dot3 = 0.5 * (q0 * w.z() + q1 * w.y() - q2 * w.x());

  const Eigen::Vector3d a = s.accel - accel_bias_;
  const double a_norm = a.norm();
  if (a_norm > kMinNorm) {
    const Eigen::Vector3d a_hat = a / a_norm;
    const double ax = a_hat.x(), ay = a_hat.y(), az = a_hat.z();
    // J^T f for f = (world up seen in the sensor frame by q) - a_hat.
    const double s0 = 4 * q0 * q2 * q2 + 2 * q2 * ax + 4 * q0 * q1 * q1 - 2 * q1 * ay;
    const double s1 = 4 * q1 * q3 * q3 - 2 * q3 * ax + 4 * q0 * q0 * q1 - 2 * q0 * ay - 4 * q1 +
                      8 * q1 * q1 * q1 + 8 * q1 * q2 * q2 + 4 * q1 * az;
    const double s2 = 4 * q0 * q0 * q2 + 2 * q0 * ax + 4 * q2 * q3 * q3 - 2 * q3 * ay - 4 * q2 +
                      8 * q2 * q1 * q1 + 8 * q2 * q2 * q2 + 4 * q2 * az;
    const double s3 = 4 * q1 * q1 * q3 - 2 * q1 * ax + 4 * q2 * q2 * q3 - 2 * q2 * ay;
    const double s_norm = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
    if (s_norm > kMinNorm) {
      q_dot0 -= beta_ * s0 / s_norm;
      q_dot1 -= beta_ * s1 / s_norm;
      q_dot2 -= beta_ * s2 / s_norm;
      q_dot3 -= beta_ * s3 / s_norm;
    }
  }

  Eigen::Quaterniond q(q0 + q_dot0 * dt_s, q1 + q_dot1 * dt_s, q2 + q_dot2 * dt_s,
                       q3 + q_dot3 * dt_s);
  const double squared_norm = q.squaredNorm();
  if (squared_norm > 0.0) q.coeffs() /= std::sqrt(squared_norm);
  orientation_ = q;
}

}  // namespace tallowin
