/*
 * Fuses gyroscope, accelerometer and optional magnetometer samples into three orientation
 * quaternions. UpdateGyro integrates the rate into gyro_quaternion. UpdateAccel low-passes the
 * acceleration in that frame and turns accel_quaternion, on the reference side, so that the
 * filtered up direction lies along z. UpdateMag moves heading_offset towards the horizontal field
 * direction seen through the 6D orientation. The getters compose these: 6D is accel times gyro,
 * and 9D is 6D turned by the heading offset. The constructor checks time constants and sample
 * times, then Setup derives the coefficients and resets the state.
 */
#include "imu/basic_orientation_estimator.h"

#include <cmath>

#include "imu/estimator_math.h"
#include "imu/sample_time.h"

namespace tallowin {

using namespace estmath;

namespace {
constexpr char kName[] = "BasicOrientationEstimator";

// The time constant as given, or `fallback` (saying so) when it is NaN or infinite.
double FiniteTimeConstant(double tau_s, double fallback, const char* what, bool& said) {
  // Zero and negative values pass this check; only NaN and infinity are refused.
  if (std::isfinite(tau_s)) return tau_s;
  SayRefused(said, kName, what, tau_s, "a finite number", "kept as it was");
  return fallback;
}

}  // namespace

BasicOrientationEstimator::BasicOrientationEstimator(const BasicOrientationEstimatorParams& params,
                                                     double gyro_ts, double accel_ts, double mag_ts)
    : params_(params) {
  // params_ already holds the refused value, so the fallback comes from a default-built parameter
  // set.
  const BasicOrientationEstimatorParams defaults;
  params_.accel_time_constant =
      FiniteTimeConstant(params.accel_time_constant, defaults.accel_time_constant,
                         "accel_time_constant", refusal_said_);
  params_.mag_time_constant = FiniteTimeConstant(
      params.mag_time_constant, defaults.mag_time_constant, "mag_time_constant", refusal_said_);
  // The gyroscope time is settled first because the other two sensors fall back to it.
  coefficients_.gyro_ts = ValidGyroSampleTime(gyro_ts, kName, refusal_said_);
  coefficients_.accel_ts =
      SampleTimeOrGyro(accel_ts, coefficients_.gyro_ts, kName, "accelerometer", refusal_said_);
  coefficients_.mag_ts =
      SampleTimeOrGyro(mag_ts, coefficients_.gyro_ts, kName, "magnetometer", refusal_said_);
  Setup();
}

BasicOrientationEstimator::BasicOrientationEstimator(double gyro_ts, double accel_ts, double mag_ts)
    : BasicOrientationEstimator(BasicOrientationEstimatorParams{}, gyro_ts, accel_ts, mag_ts) {}

void BasicOrientationEstimator::Setup() {
  coefficients_.gyro_ts = ValidGyroSampleTime(coefficients_.gyro_ts, kName, refusal_said_);
  LowPassCoefficients(params_.accel_time_constant, coefficients_.accel_ts, coefficients_.accel_b,
                      coefficients_.accel_a);
  coefficients_.mag_gain = GainFromTimeConstant(params_.mag_time_constant, coefficients_.mag_ts);
  ResetState();
}

void BasicOrientationEstimator::ResetState() {
  QuaternionSetIdentity(state_.gyro_quaternion);
  QuaternionSetIdentity(state_.accel_quaternion);
  state_.heading_offset = 0.0;
  for (double& v : state_.last_accel_lp) v = 0.0;
  // NaN marks the low-pass as not started, so its first sample can start it.
  for (double& v : state_.accel_lp_state) v = QuietNaN();
  // A start-up gain of 1 makes the first magnetometer sample set the offset to its whole error.
  state_.mag_startup_gain = 1.0;
}

void BasicOrientationEstimator::UpdateGyro(const double gyro[3]) {
  // A NaN or infinite element gives no finite turn, which IntegrateRate skips.
  IntegrateRate(state_.gyro_quaternion, gyro, coefficients_.gyro_ts);
}

void BasicOrientationEstimator::UpdateAccel(const double accel[3]) {
  if (IsNoSample(accel)) return;
  // The gyroscope-only frame turns slowly, so a low-pass here follows gravity rather than the
  // sensor's rotation.
  double accel_I[3];  // in the gyroscope-only frame, which turns only slowly
  QuaternionRotate(state_.gyro_quaternion, accel, accel_I);
  LowPassVector(accel_I, 3, params_.accel_time_constant, coefficients_.accel_ts,
                coefficients_.accel_b, coefficients_.accel_a, state_.accel_lp_state,
                state_.last_accel_lp);

  double v[3];
  // The correction is taken from the filtered vector as seen through the current correction.
  // Left-multiplying keeps accel_quaternion on the reference side, and normalising keeps repeated
  // products unit length.
  QuaternionRotate(state_.accel_quaternion, state_.last_accel_lp, v);
  NormalizeVector(v, 3);
  double correction[4];
  ShortestTurnOntoZ(v, correction);
  QuaternionMultiply(correction, state_.accel_quaternion, state_.accel_quaternion);
  NormalizeVector(state_.accel_quaternion, 4);
}

void BasicOrientationEstimator::UpdateMag(const double mag[3]) {
  if (IsNoSample(mag)) return;
  double q6d[4], mag_R[3];
  GetOrientation6D(q6d);
  QuaternionRotate(q6d, mag, mag_R);
  // atan2(x, y) is 0 when the field lies along +y. The error is the field's heading minus the held
  // offset, wrapped.
  const double error_rad = WrapOnce(std::atan2(mag_R[0], mag_R[1]) - state_.heading_offset);

  // Example with time constant 9 s and mag_ts 0.01 s: the gains run 1, 1/2, 1/3, and so on. The
  // run stops once 9/n < 0.01, after about 900 samples. Meanwhile k is whichever of the start-up
  // gain and the steady gain is larger.
  double k = coefficients_.mag_gain;
  if (state_.mag_startup_gain != 0.0) {
    // Gains 1, 1/2, 1/3, ...: the offset starts as the mean of the first errors, until 1/n
    // falls below the steady gain's time step.
    if (state_.mag_startup_gain > k) k = state_.mag_startup_gain;
    state_.mag_startup_gain = state_.mag_startup_gain / (state_.mag_startup_gain + 1);
    if (state_.mag_startup_gain * params_.mag_time_constant < coefficients_.mag_ts) {
      state_.mag_startup_gain = 0.0;
    }
  }
  state_.heading_offset = WrapOnce(state_.heading_offset + k * error_rad);
}

void BasicOrientationEstimator::Update(const double gyro[3], const double accel[3]) {
  UpdateGyro(gyro);
  UpdateAccel(accel);
}

void BasicOrientationEstimator::Update(const double gyro[3], const double accel[3],
                                       const double mag[3]) {
  UpdateGyro(gyro);
  UpdateAccel(accel);
  UpdateMag(mag);
}

void BasicOrientationEstimator::UpdateBatch(const double* gyro, const double* accel,
                                            const double* mag, std::size_t n, double* out6d,
                                            double* out9d, double* out_heading) {
  // Sample i reads elements 3i to 3i+2 of each input and writes elements 4i to 4i+3 of each
  // quaternion output.
  for (std::size_t i = 0; i < n; ++i) {
    if (mag != nullptr) {
      Update(&gyro[3 * i], &accel[3 * i], &mag[3 * i]);
    } else {
      Update(&gyro[3 * i], &accel[3 * i]);
    }
    if (out6d != nullptr) GetOrientation6D(&out6d[4 * i]);
    if (out9d != nullptr) GetOrientation9D(&out9d[4 * i]);
    if (out_heading != nullptr) out_heading[i] = state_.heading_offset;
  }
}

void BasicOrientationEstimator::GetOrientation3D(double out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = state_.gyro_quaternion[i];
}

void BasicOrientationEstimator::GetOrientation6D(double out[4]) const {
  // The accelerometer correction goes on the left because it acts in the reference frame.
  QuaternionMultiply(state_.accel_quaternion, state_.gyro_quaternion, out);
}

void BasicOrientationEstimator::GetOrientation9D(double out[4]) const {
  GetOrientation6D(out);
  QuaternionApplyHeading(out, state_.heading_offset, out);
}

void BasicOrientationEstimator::SetAccelTimeConstant(double tau_s) {
  tau_s =
      FiniteTimeConstant(tau_s, params_.accel_time_constant, "accel_time_constant", refusal_said_);
  // An unchanged value leaves the filter coefficients and state untouched.
  if (tau_s == params_.accel_time_constant) return;
  params_.accel_time_constant = tau_s;
  double b[3], a[2];
  LowPassCoefficients(tau_s, coefficients_.accel_ts, b, a);
  // The state is adapted from the old coefficients to the new ones before they are overwritten, so
  // the output does not jump.
  AdaptLowPassState(state_.last_accel_lp, 3, coefficients_.accel_b, coefficients_.accel_a, b, a,
                    state_.accel_lp_state);
  for (int i = 0; i < 3; ++i) coefficients_.accel_b[i] = b[i];
  for (int i = 0; i < 2; ++i) coefficients_.accel_a[i] = a[i];
}

void BasicOrientationEstimator::SetMagTimeConstant(double tau_s) {
  tau_s = FiniteTimeConstant(tau_s, params_.mag_time_constant, "mag_time_constant", refusal_said_);
  // There is no early return here, and mag_startup_gain is left as it is.
  params_.mag_time_constant = tau_s;
  coefficients_.mag_gain = GainFromTimeConstant(tau_s, coefficients_.mag_ts);
}

}  // namespace tallowin
