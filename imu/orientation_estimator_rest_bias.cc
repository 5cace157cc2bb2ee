// Rest detection and the Kalman filter of the gyroscope bias.
//
// The filter's state is the bias b [rad/s] with covariance P [(0.01 deg/s)^2]. Once per
// accelerometer sample it takes one of two measurements:
// - at rest, the low-passed angular rate measures b directly (H = I);
// - in motion, the rate that the inclination correction had to supply measures the horizontal
//   components of b turned into the reference frame (H = the low-passed 6D rotation; the vertical
//   component gets a huge variance, since tilt cannot observe it).

#include <algorithm>
#include <cmath>

#include "imu/estimator_math.h"
#include "imu/orientation_estimator.h"

namespace tallowin {

using namespace estmath;

namespace {

double SquaredDistance(const double a[3], const double b[3]) {
  return Square(a[0] - b[0]) + Square(a[1] - b[1]) + Square(a[2] - b[2]);
}

// Row-major R(q) of a unit quaternion (w, x, y, z).
void RotationMatrix(const double q[4], double R[9]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  R[0] = 1.0 - 2.0 * (y * y + z * z);
  R[1] = 2.0 * (x * y - w * z);
  R[2] = 2.0 * (x * z + w * y);
  R[3] = 2.0 * (x * y + w * z);
  R[4] = 1.0 - 2.0 * (x * x + z * z);
  R[5] = 2.0 * (y * z - w * x);
  R[6] = 2.0 * (x * z - w * y);
  R[7] = 2.0 * (y * z + w * x);
  R[8] = 1.0 - 2.0 * (x * x + y * y);
}

}  // namespace

void OrientationEstimator::GyroRestTest(const double gyro[3]) {
  OrientationEstimatorState& s = state_;
  const OrientationEstimatorCoefficients& c = coefficients_;
  LowPassVector(gyro, 3, params_.rest_filter_time_constant, c.gyro_ts, c.rest_gyro_b, c.rest_gyro_a,
                s.rest_gyro_lp_state, s.rest_gyro_lp);
  if (!AllFinite(s.rest_gyro_lp, 3)) {
    // Absurd finite rates overflowed the low-pass: it starts afresh rather than stay NaN.
    std::fill(s.rest_gyro_lp, s.rest_gyro_lp + 3, 0.0);
    std::fill(s.rest_gyro_lp_state, s.rest_gyro_lp_state + 6, QuietNaN());
  }
  const double d = SquaredDistance(gyro, s.rest_gyro_lp);
  s.rest_squared_deviations[0] = d;
  const double clip_rad_s = params_.bias_clip * kDegToRad;
  const bool turning = std::fabs(s.rest_gyro_lp[0]) > clip_rad_s ||
                       std::fabs(s.rest_gyro_lp[1]) > clip_rad_s ||
                       std::fabs(s.rest_gyro_lp[2]) > clip_rad_s;
  if (d >= Square(params_.rest_threshold_gyro * kDegToRad) || turning) {
    s.rest_time = 0.0;
    s.rest_detected = false;
  }
}

void OrientationEstimator::AccelRestTest(const double accel[3]) {
  OrientationEstimatorState& s = state_;
  const OrientationEstimatorCoefficients& c = coefficients_;
  LowPassVector(accel, 3, params_.rest_filter_time_constant, c.accel_ts, c.rest_accel_b,
                c.rest_accel_a, s.rest_accel_lp_state, s.rest_accel_lp);
  const double d = SquaredDistance(accel, s.rest_accel_lp);
  s.rest_squared_deviations[1] = d;
  if (d >= Square(params_.rest_threshold_accel)) {
    s.rest_time = 0.0;
    s.rest_detected = false;
  } else {
    s.rest_time += c.accel_ts;
    if (s.rest_time >= params_.rest_min_time) s.rest_detected = true;
  }
}

void OrientationEstimator::MagRestTest(const double mag[3]) {
  OrientationEstimatorState& s = state_;
  const OrientationEstimatorCoefficients& c = coefficients_;
  LowPassVector(mag, 3, params_.rest_filter_time_constant, c.mag_ts, c.rest_mag_b, c.rest_mag_a,
                s.rest_mag_lp_state, s.rest_mag_lp);
  const double d = SquaredDistance(mag, s.rest_mag_lp);
  s.rest_squared_deviations[2] = d;
  if (d >= Square(VectorNorm(s.rest_mag_lp, 3)) * Square(params_.rest_threshold_mag)) {
    s.rest_time = 0.0;
    s.rest_detected = false;
  }
}

void OrientationEstimator::EstimateBias(const double v_ref[3]) {
  OrientationEstimatorState& s = state_;
  const OrientationEstimatorCoefficients& c = coefficients_;
  const double clip_rad_s = params_.bias_clip * kDegToRad;

  double q6[4];
  GetOrientation6D(q6);
  double R_ref_sensor[9];
  RotationMatrix(q6, R_ref_sensor);
  double bias_ref[3];
  Matrix3MultiplyVector(R_ref_sensor, s.bias, bias_ref);
  double bias_ref_lp[2] = {bias_ref[0], bias_ref[1]};
  // From here on the rotation is low-passed like the acceleration, so that it matches the delay
  // of the inclination correction it is compared with.
  LowPassVector(R_ref_sensor, 9, params_.accel_time_constant, c.accel_ts, c.accel_b, c.accel_a,
                s.motion_rotation_lp_state, R_ref_sensor);
  LowPassVector(bias_ref_lp, 2, params_.accel_time_constant, c.accel_ts, c.accel_b, c.accel_a,
                s.motion_bias_lp_state, bias_ref_lp);

  double error_rad_s[3];
  double H[9];
  double w[3] = {-1.0, -1.0, -1.0};  // negative: no measurement
  if (s.rest_detected && params_.rest_bias_estimation) {
    for (int k = 0; k < 3; ++k) error_rad_s[k] = s.rest_gyro_lp[k] - s.bias[k];
    Matrix3SetScaledIdentity(1.0, H);
    std::fill(w, w + 3, c.bias_rest_variance);
  } else if (params_.motion_bias_estimation) {
    double Rb[3];
    Matrix3MultiplyVector(R_ref_sensor, s.bias, Rb);
    // The correction turns v_ref towards +z: about x by -v_y, about y by +v_x, per sample.
    error_rad_s[0] = -v_ref[1] / c.accel_ts + bias_ref_lp[0] - Rb[0];
    error_rad_s[1] = v_ref[0] / c.accel_ts + bias_ref_lp[1] - Rb[1];
    error_rad_s[2] = -Rb[2];
    std::copy(R_ref_sensor, R_ref_sensor + 9, H);
    w[0] = c.bias_motion_variance;
    w[1] = c.bias_motion_variance;
    w[2] = c.bias_vertical_variance;
  }

  // Prediction: the uncertainty grows back towards its start value, and no further.
  double* P = s.bias_covariance;
  for (int k = 0; k < 3; ++k) {
    if (P[4 * k] < c.bias_initial_variance) P[4 * k] += c.bias_process_variance;
  }
  if (!(w[0] >= 0.0)) return;

  ClipToRange(error_rad_s, 3, -clip_rad_s, clip_rad_s);
  double PHt[9];
  Matrix3MultiplyTransposedSecond(P, H, PHt);
  double S[9];
  Matrix3Multiply(H, PHt, S);
  for (int k = 0; k < 3; ++k) S[4 * k] += w[k];
  Matrix3Inverse(S, S);  // singular: zero gain, nothing learnt
  double K[9];
  Matrix3MultiplyTransposedFirst(H, S, K);
  Matrix3Multiply(P, K, K);
  double correction_rad_s[3];
  Matrix3MultiplyVector(K, error_rad_s, correction_rad_s);
  for (int k = 0; k < 3; ++k) s.bias[k] += correction_rad_s[k];
  double KHP[9];
  Matrix3Multiply(K, H, KHP);
  Matrix3Multiply(KHP, P, KHP);
  for (int k = 0; k < 9; ++k) P[k] -= KHP[k];
  ClipToRange(s.bias, 3, -clip_rad_s, clip_rad_s);
}

void OrientationEstimator::GetRelativeRestDeviations(double out[3]) const {
  const OrientationEstimatorState& s = state_;
  out[0] = std::sqrt(s.rest_squared_deviations[0]) / (params_.rest_threshold_gyro * kDegToRad);
  out[1] = std::sqrt(s.rest_squared_deviations[1]) / params_.rest_threshold_accel;
  const double mag_norm_squared = Square(VectorNorm(s.rest_mag_lp, 3));
  out[2] = mag_norm_squared > 0.0 ? std::sqrt(s.rest_squared_deviations[2] / mag_norm_squared) /
                                        params_.rest_threshold_mag
                                  : 0.0;
}

void OrientationEstimator::SetRestDetectionThresholds(double gyro_deg_s, double accel_m_s2,
                                                      double mag_relative) {
  if (!AcceptFinite(gyro_deg_s, "rest_threshold_gyro") ||
      !AcceptFinite(accel_m_s2, "rest_threshold_accel") ||
      !AcceptFinite(mag_relative, "rest_threshold_mag")) {
    return;
  }
  params_.rest_threshold_gyro = gyro_deg_s;
  params_.rest_threshold_accel = accel_m_s2;
  params_.rest_threshold_mag = mag_relative;
}

void OrientationEstimator::SetRestBiasEstimationEnabled(bool enabled) {
  if (enabled == params_.rest_bias_estimation) return;
  params_.rest_bias_estimation = enabled;
  OrientationEstimatorState& s = state_;
  const double nan = QuietNaN();
  s.rest_detected = false;
  std::fill(s.rest_squared_deviations, s.rest_squared_deviations + 3, 0.0);
  s.rest_time = 0.0;
  std::fill(s.rest_gyro_lp, s.rest_gyro_lp + 3, 0.0);
  std::fill(s.rest_accel_lp, s.rest_accel_lp + 3, 0.0);
  std::fill(s.rest_mag_lp, s.rest_mag_lp + 3, 0.0);
  std::fill(s.rest_gyro_lp_state, s.rest_gyro_lp_state + 6, nan);
  std::fill(s.rest_accel_lp_state, s.rest_accel_lp_state + 6, nan);
  std::fill(s.rest_mag_lp_state, s.rest_mag_lp_state + 6, nan);
}

void OrientationEstimator::SetMotionBiasEstimationEnabled(bool enabled) {
  if (enabled == params_.motion_bias_estimation) return;
  params_.motion_bias_estimation = enabled;
  std::fill(state_.motion_rotation_lp_state, state_.motion_rotation_lp_state + 18, QuietNaN());
  std::fill(state_.motion_bias_lp_state, state_.motion_bias_lp_state + 4, QuietNaN());
}

double OrientationEstimator::GetBiasEstimate(double out[3]) const {
  if (out != nullptr) std::copy(state_.bias, state_.bias + 3, out);
  const double r = Matrix3MaxAbsRowSum(state_.bias_covariance);
  return std::sqrt(std::min(r, coefficients_.bias_initial_variance)) * kBiasCovarianceUnitRad;
}

void OrientationEstimator::SetBiasEstimate(const double bias[3], double sigma_rad_s) {
  if (!AcceptFinite(bias[0], "bias x") || !AcceptFinite(bias[1], "bias y") ||
      !AcceptFinite(bias[2], "bias z") || !AcceptFinite(sigma_rad_s, "bias sigma")) {
    return;
  }
  std::copy(bias, bias + 3, state_.bias);
  if (sigma_rad_s > 0.0) {
    Matrix3SetScaledIdentity(Square(sigma_rad_s * kRadToBiasCovarianceUnit),
                             state_.bias_covariance);
  }
}

}  // namespace tallowin
