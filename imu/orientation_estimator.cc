/*
 * Implements the estimator's online path. The constructor replaces each non-finite double
 * parameter with its default and validates the sample times. Setup then derives every coefficient
 * and calls ResetState. Each Update runs UpdateGyro, UpdateAccel and UpdateMag in that order. The
 * gyroscope step advances gyro_quaternion with the bias-corrected rate. The accelerometer step
 * turns accel_quaternion until the low-passed acceleration lies on +z. The getters combine the two
 * quaternions, plus the heading offset for 9D. state_, coefficients_ and refusal_said_ are shared
 * by all methods, and coefficients must be recomputed whenever a parameter or sample time they
 * derive from changes.
 */
#include "imu/orientation_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imu/estimator_math.h"
#include "imu/sample_time.h"

namespace tallowin {

using namespace estmath;

namespace {

void Fill(double* v, std::size_t n, double value) { std::fill(v, v + n, value); }

// The variance of a measurement whose standard deviation is sigma_deg_s, inflated by the
// process noise it meets between updates, in (0.01 deg/s)^2.
double MeasurementVariance(double sigma_deg_s, double process_variance) {
  // Variances use (0.01 deg/s)^2 units, so sigma is scaled by 100 before squaring. For example,
  // sigma 0.5 gives 50, so p = 2500.
  const double p = Square(sigma_deg_s * 100.0);
  // p^2/q + p grows as the process variance shrinks. With p = 2500 and q = 100 this gives 62500 +
  // 2500 = 65000.
  return Square(p) / process_variance + p;
}

// Prefix of every refusal message this file says.
constexpr char kName[] = "OrientationEstimator";

// Every double parameter, for the constructor's refusal of those that are not finite.
struct NamedParam {
  const char* name;
  // A pointer to member, so one loop can read and reset each listed field by name.
  double OrientationEstimatorParams::*field;
};
using P = OrientationEstimatorParams;
// A double field of OrientationEstimatorParams is checked for finiteness only if it is listed
// here.
constexpr NamedParam kDoubleParams[] = {
    {"accel_time_constant", &P::accel_time_constant},
    {"mag_time_constant", &P::mag_time_constant},
    {"bias_sigma_init", &P::bias_sigma_init},
    {"bias_forgetting_time", &P::bias_forgetting_time},
    {"bias_clip", &P::bias_clip},
    {"bias_sigma_motion", &P::bias_sigma_motion},
    {"bias_vertical_factor", &P::bias_vertical_factor},
    {"bias_sigma_rest", &P::bias_sigma_rest},
    {"rest_min_time", &P::rest_min_time},
    {"rest_filter_time_constant", &P::rest_filter_time_constant},
    {"rest_threshold_gyro", &P::rest_threshold_gyro},
    {"rest_threshold_accel", &P::rest_threshold_accel},
    {"rest_threshold_mag", &P::rest_threshold_mag},
    {"mag_norm_dip_time_constant", &P::mag_norm_dip_time_constant},
    {"mag_reference_time_constant", &P::mag_reference_time_constant},
    {"mag_norm_threshold", &P::mag_norm_threshold},
    {"mag_dip_threshold", &P::mag_dip_threshold},
    {"mag_candidate_accept_time", &P::mag_candidate_accept_time},
    {"mag_candidate_first_accept_time", &P::mag_candidate_first_accept_time},
    {"mag_candidate_min_gyro", &P::mag_candidate_min_gyro},
    {"mag_settle_time", &P::mag_settle_time},
    {"mag_rejection_time_limit", &P::mag_rejection_time_limit},
    {"mag_rejection_gain_divisor", &P::mag_rejection_gain_divisor},
};

}  // namespace

// SayRefused gets refusal_said_, so only the estimator's first refusal is printed. On false the
// caller leaves the parameter untouched.
bool OrientationEstimator::AcceptFinite(double value, const char* what) {
  if (std::isfinite(value)) return true;
  SayRefused(refusal_said_, kName, what, value, "a finite number", "kept as it was");
  return false;
}

bool OrientationEstimator::AcceptSampleTime(double ts_s) {
  // Zero, negative, NaN and infinite sample times all fail this test.
  if (IsPositiveFinite(ts_s)) return true;
  SayRefused(refusal_said_, kName, "sample time", ts_s, "a positive finite number", "step skipped");
  return false;
}

OrientationEstimator::OrientationEstimator(const OrientationEstimatorParams& params, double gyro_ts,
                                           double accel_ts, double mag_ts)
    : params_(params) {
  // A default-constructed parameter set supplies the replacement for each refused field.
  const OrientationEstimatorParams defaults;
  for (const NamedParam& p : kDoubleParams) {
    if (!std::isfinite(params_.*p.field)) {
      SayRefused(refusal_said_, kName, p.name, params_.*p.field, "a finite number",
                 "using the default");
      params_.*p.field = defaults.*p.field;
    }
  }
  // The gyroscope time is validated first because the accelerometer and magnetometer times fall
  // back to it.
  coefficients_.gyro_ts = ValidGyroSampleTime(gyro_ts, kName, refusal_said_);
  coefficients_.accel_ts =
      SampleTimeOrGyro(accel_ts, coefficients_.gyro_ts, kName, "accelerometer", refusal_said_);
  coefficients_.mag_ts =
      SampleTimeOrGyro(mag_ts, coefficients_.gyro_ts, kName, "magnetometer", refusal_said_);
  // Setup runs only after all three sample times are settled, because its coefficients are
  // computed from them.
  Setup();
}

OrientationEstimator::OrientationEstimator(double gyro_ts, double accel_ts, double mag_ts)
    : OrientationEstimator(OrientationEstimatorParams{}, gyro_ts, accel_ts, mag_ts) {}

void OrientationEstimator::Setup() {
  const OrientationEstimatorParams& p = params_;
  OrientationEstimatorCoefficients& c = coefficients_;
  LowPassCoefficients(p.accel_time_constant, c.accel_ts, c.accel_b, c.accel_a);
  c.mag_gain = GainFromTimeConstant(p.mag_time_constant, c.mag_ts);

  // Same (0.01 deg/s)^2 scale as MeasurementVariance: the sigma is multiplied by 100 and squared.
  c.bias_initial_variance = Square(p.bias_sigma_init * 100.0);
  // 0.1 scaled by 100 and squared is 100. With accel_ts 0.01 and a forgetting time of 100 this
  // gives 100 * 0.01 / 100 = 0.01 per accelerometer step.
  c.bias_process_variance = Square(0.1 * 100.0) * c.accel_ts / p.bias_forgetting_time;
  c.bias_motion_variance = MeasurementVariance(p.bias_sigma_motion, c.bias_process_variance);
  // The max keeps a factor of 0 or less from dividing by zero or flipping the sign. A factor of 0
  // divides by 1e-10, so the variance becomes 1e10 times larger.
  c.bias_vertical_variance = c.bias_motion_variance / std::max(p.bias_vertical_factor, 1e-10);
  c.bias_rest_variance = MeasurementVariance(p.bias_sigma_rest, c.bias_process_variance);

  // One rest low-pass per sensor, each with the same time constant but its own sample time.
  LowPassCoefficients(p.rest_filter_time_constant, c.gyro_ts, c.rest_gyro_b, c.rest_gyro_a);
  LowPassCoefficients(p.rest_filter_time_constant, c.accel_ts, c.rest_accel_b, c.rest_accel_a);
  LowPassCoefficients(p.rest_filter_time_constant, c.mag_ts, c.rest_mag_b, c.rest_mag_a);

  c.mag_reference_gain = GainFromTimeConstant(p.mag_reference_time_constant, c.mag_ts);
  // A time constant of 0 or less computes no filter: its coefficients are left NaN instead.
  if (p.mag_norm_dip_time_constant > 0.0) {
    LowPassCoefficients(p.mag_norm_dip_time_constant, c.mag_ts, c.mag_norm_dip_b, c.mag_norm_dip_a);
  } else {
    Fill(c.mag_norm_dip_b, 3, QuietNaN());
    Fill(c.mag_norm_dip_a, 2, QuietNaN());
  }
  // Last, so the reset covariance uses the bias_initial_variance just computed.
  ResetState();
}

void OrientationEstimator::ResetState() {
  OrientationEstimatorState& s = state_;
  const double nan = QuietNaN();
  QuaternionSetIdentity(s.gyro_quaternion);
  QuaternionSetIdentity(s.accel_quaternion);
  s.heading_offset = 0.0;
  s.rest_detected = false;
  // Starts flagged as disturbed, with no field reference yet; mag_reference_norm is 0.
  s.mag_disturbance_detected = true;
  Fill(s.last_accel_lp, 3, 0.0);
  // Low-pass states start as NaN, the same start the offline pass gives its forward low-pass.
  Fill(s.accel_lp_state, 6, nan);
  s.last_accel_correction_rate = 0.0;
  s.mag_startup_gain = 1.0;
  s.last_heading_error = 0.0;
  s.last_heading_correction_rate = 0.0;
  Fill(s.bias, 3, 0.0);
  Matrix3SetScaledIdentity(coefficients_.bias_initial_variance, s.bias_covariance);
  Fill(s.motion_rotation_lp_state, 18, nan);
  Fill(s.motion_bias_lp_state, 4, nan);
  Fill(s.rest_squared_deviations, 3, 0.0);
  s.rest_time = 0.0;
  Fill(s.rest_gyro_lp, 3, 0.0);
  Fill(s.rest_gyro_lp_state, 6, nan);
  Fill(s.rest_accel_lp, 3, 0.0);
  Fill(s.rest_accel_lp_state, 6, nan);
  Fill(s.rest_mag_lp, 3, 0.0);
  Fill(s.rest_mag_lp_state, 6, nan);
  s.mag_reference_norm = 0.0;
  s.mag_reference_dip = 0.0;
  s.mag_undisturbed_time = 0.0;
  // Starts at the limit, unlike the offline heading pass, which starts its rejection time at 0.
  s.mag_rejection_time = params_.mag_rejection_time_limit;
  s.mag_candidate_norm = -1.0;
  s.mag_candidate_dip = 0.0;
  s.mag_candidate_time = 0.0;
  Fill(s.mag_norm_dip, 2, 0.0);
  Fill(s.mag_norm_dip_lp_state, 4, nan);
}

void OrientationEstimator::UpdateGyro(const double gyro[3]) {
  UpdateGyro(coefficients_.gyro_ts, gyro);
}

void OrientationEstimator::UpdateGyro(double ts_s, const double gyro[3]) {
  if (!AllFinite(gyro, 3)) return;  // no sample: neither the rest test nor the bias sees it
  if (!AcceptSampleTime(ts_s)) return;
  if (params_.rest_bias_estimation || params_.mag_disturbance_rejection) GyroRestTest(gyro);

  const double* bias = state_.bias;
  // The current bias estimate is removed before integration, so a bias update changes only later
  // steps.
  const double rate_rad_s[3] = {gyro[0] - bias[0], gyro[1] - bias[1], gyro[2] - bias[2]};
  IntegrateRate(state_.gyro_quaternion, rate_rad_s, ts_s);
}

void OrientationEstimator::UpdateAccel(const double accel[3]) {
  if (IsNoSample(accel)) return;
  if (params_.rest_bias_estimation) AccelRestTest(accel);

  OrientationEstimatorState& s = state_;
  const OrientationEstimatorCoefficients& c = coefficients_;
  double a_gyro[3];
  // The acceleration is turned into the gyroscope-integrated frame before low-passing. Smoothing
  // there does not blur with the sensor's own rotation.
  QuaternionRotate(s.gyro_quaternion, accel, a_gyro);
  LowPassVector(a_gyro, 3, params_.accel_time_constant, c.accel_ts, c.accel_b, c.accel_a,
                s.accel_lp_state, s.last_accel_lp);

  double v_ref[3];
  // Uses the correction from before this sample, which is also what EstimateBias receives as
  // v_ref.
  QuaternionRotate(s.accel_quaternion, s.last_accel_lp, v_ref);
  NormalizeVector(v_ref, 3);

  double correction[4];
  ShortestTurnOntoZ(v_ref, correction);
  // The correction multiplies from the left, in the reference frame. Normalising afterwards stops
  // rounding from drifting the norm over many steps.
  QuaternionMultiply(correction, s.accel_quaternion, s.accel_quaternion);
  NormalizeVector(s.accel_quaternion, 4);
  // A unit vector's z may exceed 1 by rounding, which acos would turn into NaN.
  s.last_accel_correction_rate = std::acos(std::clamp(v_ref[2], -1.0, 1.0)) / c.accel_ts;

  if (params_.motion_bias_estimation || params_.rest_bias_estimation) EstimateBias(v_ref);
}

void OrientationEstimator::Update(const double gyro[3], const double accel[3]) {
  // Gyroscope first, so this accelerometer sample is turned by the quaternion already advanced for
  // this step.
  UpdateGyro(gyro);
  UpdateAccel(accel);
}

void OrientationEstimator::Update(const double gyro[3], const double accel[3],
                                  const double mag[3]) {
  UpdateGyro(gyro);
  UpdateAccel(accel);
  UpdateMag(mag);
}

void OrientationEstimator::Update(double ts_s, const double gyro[3], const double accel[3]) {
  // The whole step: its accelerometer sample belongs to it.
  if (!AcceptSampleTime(ts_s)) return;
  // Only reached with an accepted ts_s, so the check inside UpdateGyro passes again.
  UpdateGyro(ts_s, gyro);
  UpdateAccel(accel);
}

void OrientationEstimator::UpdateBatch(const double* gyro, const double* accel, const double* mag,
                                       std::size_t n, double* out6d, double* out9d,
                                       double* out_heading, double* out_bias,
                                       double* out_bias_sigma, std::uint8_t* out_rest,
                                       std::uint8_t* out_mag_disturbance) {
  for (std::size_t i = 0; i < n; ++i) {
    if (mag != nullptr) {
      Update(gyro + 3 * i, accel + 3 * i, mag + 3 * i);
    } else {
      Update(gyro + 3 * i, accel + 3 * i);
    }
    if (out6d != nullptr) GetOrientation6D(out6d + 4 * i);
    if (out9d != nullptr) GetOrientation9D(out9d + 4 * i);
    if (out_heading != nullptr) out_heading[i] = state_.heading_offset;
    if (out_bias != nullptr) std::copy(state_.bias, state_.bias + 3, out_bias + 3 * i);
    // With nullptr, only the uncertainty is returned and no bias is copied.
    if (out_bias_sigma != nullptr) out_bias_sigma[i] = GetBiasEstimate(nullptr);
    if (out_rest != nullptr) out_rest[i] = state_.rest_detected ? 1 : 0;
    if (out_mag_disturbance != nullptr) {
      out_mag_disturbance[i] = state_.mag_disturbance_detected ? 1 : 0;
    }
  }
}

void OrientationEstimator::GetOrientation3D(double out[4]) const {
  std::copy(state_.gyro_quaternion, state_.gyro_quaternion + 4, out);
}

void OrientationEstimator::GetOrientation6D(double out[4]) const {
  // The inclination correction is applied on the left of the gyroscope orientation, so it acts in
  // the reference frame.
  QuaternionMultiply(state_.accel_quaternion, state_.gyro_quaternion, out);
}

void OrientationEstimator::GetOrientation9D(double out[4]) const {
  GetOrientation6D(out);
  // Reads and writes out in place, turning the 6D result about z.
  QuaternionApplyHeading(out, state_.heading_offset, out);
}

void OrientationEstimator::SetAccelTimeConstant(double tau_s) {
  if (!AcceptFinite(tau_s, "accel_time_constant")) return;
  // An unchanged value returns early and leaves the filter states as they are.
  if (tau_s == params_.accel_time_constant) return;
  params_.accel_time_constant = tau_s;
  OrientationEstimatorCoefficients& c = coefficients_;
  double b_new[3];
  double a_new[2];
  LowPassCoefficients(tau_s, c.accel_ts, b_new, a_new);
  // The last output is passed in so the state is rescaled and the filter output does not jump
  // under the new coefficients.
  AdaptLowPassState(state_.last_accel_lp, 3, c.accel_b, c.accel_a, b_new, a_new,
                    state_.accel_lp_state);

  // The motion-bias low-passes keep no last output: element 2i of the state stands for it.
  double last_rotation[9];
  for (int i = 0; i < 9; ++i) last_rotation[i] = state_.motion_rotation_lp_state[2 * i];
  AdaptLowPassState(last_rotation, 9, c.accel_b, c.accel_a, b_new, a_new,
                    state_.motion_rotation_lp_state);
  // The two bias channels' last outputs sit at elements 0 and 2 of their state.
  const double last_bias[2] = {state_.motion_bias_lp_state[0], state_.motion_bias_lp_state[2]};
  AdaptLowPassState(last_bias, 2, c.accel_b, c.accel_a, b_new, a_new, state_.motion_bias_lp_state);

  // The new coefficients are stored only after all three states were adapted from the old ones.
  // Storing them earlier would adapt against the wrong coefficients.
  std::copy(b_new, b_new + 3, c.accel_b);
  std::copy(a_new, a_new + 2, c.accel_a);
}

void OrientationEstimator::SetMagTimeConstant(double tau_s) {
  if (!AcceptFinite(tau_s, "mag_time_constant")) return;
  // No filter state to adapt: only the gain is recomputed from mag_ts. Unlike the accelerometer
  // setter, an unchanged value is still applied.
  params_.mag_time_constant = tau_s;
  coefficients_.mag_gain = GainFromTimeConstant(tau_s, coefficients_.mag_ts);
}

}  // namespace tallowin
