#pragma once

#include <cstddef>
#include <cstdint>

#include "imu/orientation_estimator_records.h"

namespace tallowin {

// Orientation of one IMU from gyroscope, accelerometer and (optionally) magnetometer samples,
// with rest detection, gyroscope-bias estimation (a three-state Kalman filter at rest and in
// motion) and magnetic-disturbance handling. Three orientations, each a unit quaternion
// (w, x, y, z) from the sensor frame to a reference frame whose z axis points up:
// - 3D: the bias-corrected gyroscope integration alone;
// - 6D: with the inclination corrected from the low-passed accelerometer (heading arbitrary);
// - 9D: the 6D one turned about z by the heading offset, which puts the horizontal magnetic
//   field on +y.
//
// Samples are double[3] in the sensor frame: rate in rad/s, acceleration in m/s^2 (the default
// rest threshold assumes it), field in any unit. Each update stands for one sample of that
// sensor, taken gyro_ts, accel_ts or mag_ts after the previous one; the sensors may run at
// different rates.
//
// No sample: a sample with a NaN or infinite element, and an all-zero accelerometer or
// magnetometer sample, changes nothing: a skipped gyroscope sample is not integrated, and rest
// detection, the bias estimate and the low-passes see nothing of any skipped sample. UpdateBatch
// skips such samples the same way and still writes every output. A finite but absurd rate turns
// the orientations far off, but they stay unit quaternions and the 6D and 9D corrections bring
// inclination and heading back.
//
// Sample times: an accelerometer or magnetometer sample time of 0 or less means "the gyroscope's".
// A gyroscope sample time that is not a positive finite number makes every update meaningless:
// the constructor refuses it with a message on standard error and uses 0.01 s instead. The same
// holds for the ts_s of one update, whose whole step is then skipped. A parameter that is NaN or
// infinite is refused as well: the constructor uses its default, a setter keeps the value held.
// Negative and zero time constants keep their meaning (correction off, no smoothing). Each
// estimator says its first refusal once on standard error; later ones are silent.
//
// Threads: none; one thread uses an object at a time. Every update is constant-time and works on
// the fixed-size arrays inside the object; nothing allocates. The object can be copied.
class OrientationEstimator {
 public:
  OrientationEstimator(const OrientationEstimatorParams& params, double gyro_ts,
                       double accel_ts = -1.0, double mag_ts = -1.0);
  explicit OrientationEstimator(double gyro_ts, double accel_ts = -1.0, double mag_ts = -1.0);

  // Computes the coefficients from the parameters and sample times, then ResetState().
  void Setup();
  // Starts afresh with the same coefficients: identity orientations, bias 0 with its initial
  // covariance, not at rest, disturbance flag set, no magnetic reference.
  void ResetState();

  void UpdateGyro(const double gyro[3]);
  // Integrates over ts_s instead of gyro_ts (the rest low-pass still assumes gyro_ts); a ts_s
  // that is not a positive finite number skips the step.
  void UpdateGyro(double ts_s, const double gyro[3]);
  void UpdateAccel(const double accel[3]);
  void UpdateMag(const double mag[3]);
  void Update(const double gyro[3], const double accel[3]);
  void Update(const double gyro[3], const double accel[3], const double mag[3]);
  // A ts_s that is not a positive finite number skips the whole step, accelerometer included.
  void Update(double ts_s, const double gyro[3], const double accel[3]);

  // Update() for each of the n samples in order (with the magnetometer sample when mag is given),
  // then writes into each output that is given (any may be null): 6D and 9D orientations,
  // heading offset [rad], bias [rad/s], bias uncertainty [rad/s], and one byte 0/1 for the rest
  // and the disturbance flags. Arrays are contiguous, sample after sample.
  void UpdateBatch(const double* gyro, const double* accel, const double* mag, std::size_t n,
                   double* out6d, double* out9d, double* out_heading, double* out_bias,
                   double* out_bias_sigma, std::uint8_t* out_rest,
                   std::uint8_t* out_mag_disturbance);

  void GetOrientation3D(double out[4]) const;
  void GetOrientation6D(double out[4]) const;
  void GetOrientation9D(double out[4]) const;
  double GetHeadingOffset() const { return state_.heading_offset; }

  // Changes the accelerometer low-pass (and the motion-bias low-passes, which share it) without
  // a jump of their outputs.
  void SetAccelTimeConstant(double tau_s);
  void SetMagTimeConstant(double tau_s);

  // Rest and bias.
  bool GetRestDetected() const { return state_.rest_detected; }
  // Each sensor's last deviation from its rest low-pass over its threshold: below 1 is within.
  // The magnetometer's is 0 while no field has been low-passed (before the first magnetometer
  // sample, and always without one).
  void GetRelativeRestDeviations(double out[3]) const;
  // Thresholds in deg/s, m/s^2 and relative to the field norm.
  void SetRestDetectionThresholds(double gyro_deg_s, double accel_m_s2, double mag_relative);
  void SetMotionBiasEstimationEnabled(bool enabled);
  void SetRestBiasEstimationEnabled(bool enabled);
  // Copies the bias [rad/s] into out when given; returns its uncertainty [rad/s] (the square root
  // of the covariance's largest absolute row sum, capped at the initial variance).
  double GetBiasEstimate(double out[3]) const;
  // Sets the bias [rad/s]; a sigma_rad_s above 0 also resets the covariance to sigma^2 I.
  void SetBiasEstimate(const double bias[3], double sigma_rad_s);

  // Magnetic disturbance.
  bool GetMagDisturbanceDetected() const { return state_.mag_disturbance_detected; }
  void SetMagReference(double norm, double dip_rad);
  double GetMagReferenceNorm() const { return state_.mag_reference_norm; }
  double GetMagReferenceDip() const { return state_.mag_reference_dip; }
  // Toggling forgets the reference and sets the disturbance flag.
  void SetMagDisturbanceRejectionEnabled(bool enabled);

  // Read-only: parameters change through the setters above, coefficients only with them.
  const OrientationEstimatorParams& GetParams() const { return params_; }
  const OrientationEstimatorCoefficients& GetCoefficients() const { return coefficients_; }
  const OrientationEstimatorState& GetState() const { return state_; }
  void SetState(const OrientationEstimatorState& state) { state_ = state; }

 private:
  // Rest tests: each low-passes its sensor and compares the deviation from that low-pass with
  // its threshold; only the accelerometer's lets rest time grow.
  void GyroRestTest(const double gyro[3]);
  void AccelRestTest(const double accel[3]);
  void MagRestTest(const double mag[3]);
  // The Kalman step of the bias, once per accelerometer sample. v_ref is the normalised
  // low-passed acceleration in the reference frame before this sample's correction.
  void EstimateBias(const double v_ref[3]);
  // The field's norm and dip against the reference and the candidate; m_ref is in the frame of
  // the 6D orientation.
  void DetectMagDisturbance(const double m_ref[3]);
  // True for a finite value; otherwise says so (once per estimator) and gives false.
  bool AcceptFinite(double value, const char* what);
  // True for a positive finite sample time; otherwise says so (once) and gives false, and the
  // caller skips its step.
  bool AcceptSampleTime(double ts_s);

  OrientationEstimatorParams params_;
  OrientationEstimatorState state_;
  OrientationEstimatorCoefficients coefficients_;
  bool refusal_said_ = false;  // the one message of this estimator has been said
};

}  // namespace tallowin
