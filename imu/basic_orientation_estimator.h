#pragma once

#include <cstddef>

namespace tallowin {

// Conventions as in imu/estimator_math.h: quaternions are double[4] w, x, y, z mapping the
// sensor frame into a reference frame whose z axis points up; samples are double[3] x, y, z in
// the sensor frame; batch arrays hold them contiguously, sample after sample.

struct BasicOrientationEstimatorParams {
  // Time constant (s) of the accelerometer low-pass, i.e. of the inclination correction.
  double accel_time_constant = 3.0;
  // Time constant (s) of the heading correction; below 0 switches it off, 0 corrects at once.
  double mag_time_constant = 9.0;
};

struct BasicOrientationEstimatorState {
  double gyro_quaternion[4];   // strapdown integration of the angular rate
  double accel_quaternion[4];  // inclination correction, on the reference side of the above
  double heading_offset;       // rad about reference z, in [-pi, pi]
  double last_accel_lp[3];     // last low-passed acceleration, in the gyro_quaternion frame
  double accel_lp_state[6];    // its 3-channel low-pass; NaN: not started
  double mag_startup_gain;     // 1, 1/2, 1/3, ... while the heading settles, then 0 (off)
};

struct BasicOrientationEstimatorCoefficients {
  double gyro_ts;     // s
  double accel_ts;    // s
  double mag_ts;      // s
  double accel_b[3];  // accelerometer low-pass, from (accel_time_constant, accel_ts)
  double accel_a[2];
  double mag_gain;  // heading correction gain per magnetometer sample
};

// Orientation of one IMU from gyroscope, accelerometer and optionally magnetometer samples:
// - 3D: the gyroscope integrated alone (drifts in all axes);
// - 6D: the inclination corrected towards the acceleration, low-passed in the slowly turning
//   gyroscope-only frame (heading arbitrary);
// - 9D: the 6D orientation turned about reference z so that the horizontal magnetic field lies
//   along +y, the turn following the field with a first-order gain.
// Angular rate in rad/s; acceleration and field in any unit (only directions count). No bias
// estimation, rest or disturbance detection.
//
// The sensors may run at different rates: each update call stands for one sample taken its
// sensor's sample time after the previous one. A gyroscope sample time that is not positive and
// finite is refused with a message on standard error and 0.01 s is used instead; accelerometer
// and magnetometer sample times of 0 or less mean the gyroscope's.
//
// No sample: a sample that is all zero or has a NaN or infinite element changes nothing (not even
// a low-pass's start-up count); the batch call skips it the same way and still writes every
// output. A finite but absurd rate turns the orientations far off, but they stay unit quaternions
// and the 6D and 9D corrections bring them back. A time constant that is NaN or infinite, given to
// the constructor or a setter, is refused: the default (or the value held) stays. The first
// refusal of an estimator is said once on standard error; later ones are silent.
//
// Threading: none; one thread uses an estimator at a time. No allocation; copyable.
class BasicOrientationEstimator {
 public:
  BasicOrientationEstimator(const BasicOrientationEstimatorParams& params, double gyro_ts,
                            double accel_ts = -1.0, double mag_ts = -1.0);
  explicit BasicOrientationEstimator(double gyro_ts, double accel_ts = -1.0, double mag_ts = -1.0);

  // Coefficients from the parameters and sample times, then ResetState.
  void Setup();
  // Starts afresh: identity orientations, no heading offset, low-pass not started.
  void ResetState();

  // Each skips a sample that is no sample (see above).
  void UpdateGyro(const double gyro[3]);
  void UpdateAccel(const double accel[3]);
  void UpdateMag(const double mag[3]);
  void Update(const double gyro[3], const double accel[3]);
  void Update(const double gyro[3], const double accel[3], const double mag[3]);
  // n samples in order, with the magnetometer when mag is not null; after each, writes the 6D
  // and 9D orientations and the heading offset into the outputs that are not null.
  void UpdateBatch(const double* gyro, const double* accel, const double* mag, std::size_t n,
                   double* out6d, double* out9d, double* out_heading);

  void GetOrientation3D(double out[4]) const;
  void GetOrientation6D(double out[4]) const;
  void GetOrientation9D(double out[4]) const;
  double GetHeadingOffset() const { return state_.heading_offset; }

  // Changes the accelerometer time constant while running, adapting the low-pass state so that
  // its output does not jump.
  void SetAccelTimeConstant(double tau_s);
  // Changes the heading time constant; a running start-up keeps its gains.
  void SetMagTimeConstant(double tau_s);

  const BasicOrientationEstimatorParams& GetParams() const { return params_; }
  const BasicOrientationEstimatorCoefficients& GetCoefficients() const { return coefficients_; }
  const BasicOrientationEstimatorState& GetState() const { return state_; }
  // Restores a state saved with GetState; parameters and coefficients stay.
  void SetState(const BasicOrientationEstimatorState& state) { state_ = state; }

 private:
  BasicOrientationEstimatorParams params_;
  BasicOrientationEstimatorState state_;
  BasicOrientationEstimatorCoefficients coefficients_;
  bool refusal_said_ = false;  // the one message of this estimator has been said
};

}  // namespace tallowin
