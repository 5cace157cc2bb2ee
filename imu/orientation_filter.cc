#include "imu/orientation_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/rotation.h"
#include "imu/sample_time.h"

namespace tallowin {

namespace {

constexpr char kName[] = "OrientationFilter";
// Below this an acceleration or a gradient has no usable direction.
constexpr double kMinNorm = 1e-5;
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// The turn by the rotation vector v. Beyond about 1e154 rad its squared norm overflows (the turn
// comes out NaN); then the axis comes from the scaled vector and the angle is taken as far as it
// is a finite number.
Eigen::Quaterniond TurnByRotationVector(const Eigen::Vector3d& v) {
  const Eigen::Quaterniond turn = QuaternionFromRotationVector(v);
  if (std::isfinite(turn.w())) return turn;
  const double largest = v.cwiseAbs().maxCoeff();
  if (!std::isfinite(largest)) return Eigen::Quaterniond::Identity();  // rate * dt overflowed
  const Eigen::Vector3d scaled = v / largest;
  const double scaled_norm = scaled.norm();
  double angle = largest * scaled_norm;
  if (!std::isfinite(angle)) angle = largest;
  const Eigen::Vector3d xyz = (std::sin(angle / 2.0) / scaled_norm) * scaled;
  return Eigen::Quaterniond(std::cos(angle / 2.0), xyz.x(), xyz.y(), xyz.z());
}

// q divided by its length; false (q unchanged) when it has none that a double can hold.
bool NormalizeScaled(Eigen::Ref<Eigen::Vector4d> q) {
  const double length = q.stableNorm();
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  q /= length;
  return true;
}

}  // namespace

OrientationFilter::OrientationFilter(const Eigen::Vector3d& gyro_bias_rad_s,
                                     const Eigen::Vector3d& accel_bias, double beta)
    : gyro_bias_(gyro_bias_rad_s), accel_bias_(accel_bias), beta_(beta) {
  if (!gyro_bias_.allFinite()) {
    SayRefused(refusal_said_, kName, "gyroscope bias", gyro_bias_.norm(), "finite", "using 0");
    gyro_bias_.setZero();
  }
  if (!accel_bias_.allFinite()) {
    SayRefused(refusal_said_, kName, "accelerometer bias", accel_bias_.norm(), "finite", "using 0");
    accel_bias_.setZero();
  }
  if (!std::isfinite(beta_)) {
    SayRefused(refusal_said_, kName, "beta", beta_, "a finite number", "using 0");
    beta_ = 0.0;
  }
}

void OrientationFilter::Init(double t_s, const Eigen::Quaterniond& q_W_S, const ImuSample& s) {
  if (!std::isfinite(t_s) || !std::isfinite(s.t) || !s.gyro.allFinite() ||
      !q_W_S.coeffs().allFinite() || q_W_S.coeffs().isZero(0.0)) {
    SayRefused(refusal_said_, kName, "Init at time", t_s,
               "given with a finite time, sample rate and non-zero quaternion", "Init refused");
    return;
  }
  start_time_ = t_s;
  orientation_ = q_W_S;
  gyro_orientation_ = q_W_S;
  last_sample_ = s;
  initialized_ = true;
}

bool OrientationFilter::IsUsable(const ImuSample& s) {
  // The interval is checked too: two finite times may still differ by more than a double holds.
  const double dt_s = initialized_ ? s.t - last_sample_.t : 0.0;
  if (!std::isfinite(s.t) || !std::isfinite(dt_s)) {
    SayRefused(refusal_said_, kName, "sample time", s.t, "finite", "sample skipped");
    return false;
  }
  return s.gyro.allFinite();  // no sample, silently, as the estimators skip one
}

void OrientationFilter::Update(const ImuSample& s) {
  if (!IsUsable(s)) return;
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
  gyro_orientation_ = gyro_orientation_ * TurnByRotationVector(rate_rad_s * dt_s);
}

void OrientationFilter::FuseAccel(double dt_s, const ImuSample& s) {
  const double q0 = orientation_.w(), q1 = orientation_.x(), q2 = orientation_.y(),
               q3 = orientation_.z();
  const Eigen::Vector3d w = 0.5 * (last_sample_.gyro + s.gyro) - gyro_bias_;

  // q_dot = 1/2 q (x) (0, w), less beta times the unit gradient of the accelerometer's error.
  auto gyro_rate = [&](const Eigen::Vector3d& v, double q_dot[4]) {
    q_dot[0] = 0.5 * (-q1 * v.x() - q2 * v.y() - q3 * v.z());
    q_dot[1] = 0.5 * (q0 * v.x() + q2 * v.z() - q3 * v.y());
    q_dot[2] = 0.5 * (q0 * v.y() - q1 * v.z() + q3 * v.x());
    q_dot[3] = 0.5 * (q0 * v.z() + q1 * v.y() - q2 * v.x());
  };
  double q_dot[4];
  gyro_rate(w, q_dot);
  double gradient[4] = {0.0, 0.0, 0.0, 0.0};
  double gradient_norm = 0.0;  // 0: no correction made

  const Eigen::Vector3d a = s.accel - accel_bias_;
  double a_norm = a.norm();
  if (std::isinf(a_norm)) a_norm = a.stableNorm();  // a finite but absurd acceleration
  if (a_norm > kMinNorm && a_norm <= kMaxDouble) {  // NaN and infinite: no direction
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
      q_dot[0] -= beta_ * s0 / s_norm;
      q_dot[1] -= beta_ * s1 / s_norm;
      q_dot[2] -= beta_ * s2 / s_norm;
      q_dot[3] -= beta_ * s3 / s_norm;
      gradient[0] = s0;
      gradient[1] = s1;
      gradient[2] = s2;
      gradient[3] = s3;
      gradient_norm = s_norm;
    }
  }

  Eigen::Quaterniond q(q0 + q_dot[0] * dt_s, q1 + q_dot[1] * dt_s, q2 + q_dot[2] * dt_s,
                       q3 + q_dot[3] * dt_s);
  const double squared_norm = q.squaredNorm();
  if (squared_norm > 0.0 && squared_norm <= kMaxDouble) {
    q.coeffs() /= std::sqrt(squared_norm);
    orientation_ = q;
    return;
  }
  // Rare: the step overflowed, or its squares did (an absurd rate or interval), or it is zero.
  if (!q.coeffs().allFinite()) {
    // Only the step's direction counts, so take it divided by d |dt| with d the largest rate or
    // gain: every term is finite.
    const double d = std::max(w.cwiseAbs().maxCoeff(), std::fabs(beta_));
    double q_dot_scaled[4];
    gyro_rate(w / d, q_dot_scaled);
    const double step_sign = dt_s < 0 ? -1.0 : 1.0;
    const double q_now[4] = {q0, q1, q2, q3};
    double scaled[4];
    for (int i = 0; i < 4; ++i) {
      const double correction = gradient_norm > 0.0 ? gradient[i] / gradient_norm : 0.0;
      scaled[i] =
          q_now[i] / (d * std::fabs(dt_s)) + step_sign * (q_dot_scaled[i] - beta_ / d * correction);
    }
    q = Eigen::Quaterniond(scaled[0], scaled[1], scaled[2], scaled[3]);
  }
  // Without any direction (zero, or rates beyond the largest double) the orientation stays.
  if (NormalizeScaled(q.coeffs())) orientation_ = q;
}

}  // namespace tallowin
