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

// The turn by the rotation vector v; none when rate * dt overflowed to infinity.
Eigen::Quaterniond TurnByRotationVector(const Eigen::Vector3d& v) {
  if (!v.allFinite()) return Eigen::Quaterniond::Identity();
  return QuaternionFromRotationVector(v);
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

  // q_dot = 1/2 q (x) (0, w)
  double q_dot0 = 0.5 * (-q1 * w.x() - q2 * w.y() - q3 * w.z());
  double q_dot1 = 0.5 * (q0 * w.x() + q2 * w.z() - q3 * w.y());
  double q_dot2 = 0.5 * (q0 * w.y() - q1 * w.z() + q3 * w.x());
  double q_dot3 = 0.5 * (q0 * w.z() + q1 * w.y() - q2 * w.x());

  double gradient[4];
  double gradient_norm;
  if (AccelGradient(s.accel, gradient, gradient_norm)) {
    q_dot0 -= beta_ * gradient[0] / gradient_norm;
    q_dot1 -= beta_ * gradient[1] / gradient_norm;
    q_dot2 -= beta_ * gradient[2] / gradient_norm;
    q_dot3 -= beta_ * gradient[3] / gradient_norm;
  }

  Eigen::Quaterniond q(q0 + q_dot0 * dt_s, q1 + q_dot1 * dt_s, q2 + q_dot2 * dt_s,
                       q3 + q_dot3 * dt_s);
  const double squared_norm = q.squaredNorm();
  if (squared_norm > 0.0 && squared_norm <= kMaxDouble) {
    q.coeffs() /= std::sqrt(squared_norm);
    orientation_ = q;
  } else {
    FinishOverflowedStep(q, w, s.accel, dt_s);
  }
}

bool OrientationFilter::AccelGradient(const Eigen::Vector3d& accel, double gradient[4],
                                      double& gradient_norm) const {
  const double q0 = orientation_.w(), q1 = orientation_.x(), q2 = orientation_.y(),
               q3 = orientation_.z();
  const Eigen::Vector3d a = accel - accel_bias_;
  double a_norm = a.norm();
  if (std::isinf(a_norm)) a_norm = a.stableNorm();  // a finite but absurd acceleration
  if (!(a_norm > kMinNorm && a_norm <= kMaxDouble)) return false;  // NaN or infinite: none
  const Eigen::Vector3d a_hat = a / a_norm;
  const double ax = a_hat.x(), ay = a_hat.y(), az = a_hat.z();
  // J^T f for f = (world up seen in the sensor frame by q) - a_hat.
  gradient[0] = 4 * q0 * q2 * q2 + 2 * q2 * ax + 4 * q0 * q1 * q1 - 2 * q1 * ay;
  gradient[1] = 4 * q1 * q3 * q3 - 2 * q3 * ax + 4 * q0 * q0 * q1 - 2 * q0 * ay - 4 * q1 +
                8 * q1 * q1 * q1 + 8 * q1 * q2 * q2 + 4 * q1 * az;
  gradient[2] = 4 * q0 * q0 * q2 + 2 * q0 * ax + 4 * q2 * q3 * q3 - 2 * q3 * ay - 4 * q2 +
                8 * q2 * q1 * q1 + 8 * q2 * q2 * q2 + 4 * q2 * az;
  gradient[3] = 4 * q1 * q1 * q3 - 2 * q1 * ax + 4 * q2 * q2 * q3 - 2 * q2 * ay;
  gradient_norm = std::sqrt(gradient[0] * gradient[0] + gradient[1] * gradient[1] +
                            gradient[2] * gradient[2] + gradient[3] * gradient[3]);
  return gradient_norm > kMinNorm;
}

void OrientationFilter::FinishOverflowedStep(Eigen::Quaterniond q, const Eigen::Vector3d& w,
                                             const Eigen::Vector3d& accel, double dt_s) {
  if (!q.coeffs().allFinite()) {
    // Only the step's direction counts, so take it divided by d |dt| with d the largest rate or
    // gain: every term is finite. The rate's part is linear in the rate: that of w / d.
    const double d = std::max(w.cwiseAbs().maxCoeff(), std::fabs(beta_));
    const Eigen::Vector3d u = w / d;
    const double q0 = orientation_.w(), q1 = orientation_.x(), q2 = orientation_.y(),
                 q3 = orientation_.z();
    Eigen::Vector4d direction(
        0.5 * (-q1 * u.x() - q2 * u.y() - q3 * u.z()), 0.5 * (q0 * u.x() + q2 * u.z() - q3 * u.y()),
        0.5 * (q0 * u.y() - q1 * u.z() + q3 * u.x()), 0.5 * (q0 * u.z() + q1 * u.y() - q2 * u.x()));
    double gradient[4];
    double gradient_norm;
    if (AccelGradient(accel, gradient, gradient_norm)) {
      direction -= beta_ / d * Eigen::Vector4d(gradient[0], gradient[1], gradient[2], gradient[3]) /
                   gradient_norm;
    }
    if (dt_s < 0) direction = -direction;
    direction += Eigen::Vector4d(q0, q1, q2, q3) / (d * std::fabs(dt_s));
    q = Eigen::Quaterniond(direction[0], direction[1], direction[2], direction[3]);
  }
  // Without any direction (zero, or rates beyond the largest double) the orientation stays.
  if (NormalizeScaled(q.coeffs())) orientation_ = q;
}

}  // namespace tallowin
