#pragma once

// Parameter, state and coefficient records of OrientationEstimator (imu/orientation_estimator.h).
//
// Conventions: quaternions are double[4] w, x, y, z mapping the sensor frame into the reference
// frame (z up; in the 9D orientation the horizontal magnetic field lies along +y); 3x3 matrices
// are double[9] by rows; angular rates and the bias in rad/s, but the bias covariance and the
// variances in (0.01 deg/s)^2. A low-pass state whose element 0 is NaN has not started
// (imu/estimator_math.h).

namespace tallowin {

// deg -> rad, and the unit of the bias covariance, 0.01 deg/s, in rad/s and back.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kBiasCovarianceUnitRad = 0.00017453292519943296;
constexpr double kRadToBiasCovarianceUnit = 5729.5779513082325;

struct OrientationEstimatorParams {
  // Low-pass of the accelerometer (inclination correction) and of the motion-bias filters [s].
  double accel_time_constant = 3.0;
  // Time constant of the heading correction [s].
  double mag_time_constant = 9.0;
  // Estimate the horizontal bias while moving, from the inclination correction.
  bool motion_bias_estimation = true;
  // Detect rest and estimate the whole bias while resting.
  bool rest_bias_estimation = true;
  // Detect magnetic disturbances and hold the heading correction while they last.
  bool mag_disturbance_rejection = true;
  // Initial standard deviation of the bias; its variance also caps the covariance [deg/s].
  double bias_sigma_init = 0.5;
  // How fast the bias covariance grows back towards its initial value [s].
  double bias_forgetting_time = 100.0;
  // Bound of the bias, of the filter errors and of the low-passed rate at rest [deg/s].
  double bias_clip = 2.0;
  // Measurement standard deviation of the motion update [deg/s].
  double bias_sigma_motion = 0.1;
  // Divides the motion variance for the vertical axis (which motion hardly observes) [1].
  double bias_vertical_factor = 0.0001;
  // Measurement standard deviation of the rest update [deg/s].
  double bias_sigma_rest = 0.03;
  // How long the rest conditions must hold before rest is declared [s].
  double rest_min_time = 1.5;
  // Time constant of the low-passes of the three rest tests [s].
  double rest_filter_time_constant = 0.5;
  // Largest deviation of the angular rate from its low-pass at rest [deg/s].
  double rest_threshold_gyro = 2.0;
  // Largest deviation of the acceleration from its low-pass at rest [m/s^2].
  double rest_threshold_accel = 0.5;
  // Largest deviation of the field from its low-pass at rest, relative to the low-passed norm [1].
  double rest_threshold_mag = 0.1;
  // Low-pass of the field's norm and dip angle [s]; 0 or less: used unfiltered.
  double mag_norm_dip_time_constant = 0.05;
  // How fast the reference and the candidate field follow the current field [s].
  double mag_reference_time_constant = 20.0;
  // Tolerance of the field norm, relative to the reference (or candidate) norm [1].
  double mag_norm_threshold = 0.1;
  // Tolerance of the dip angle [deg].
  double mag_dip_threshold = 10.0;
  // Moving time after which a steady candidate replaces the reference while disturbed [s].
  double mag_candidate_accept_time = 20.0;
  // The same while no reference exists yet [s].
  double mag_candidate_first_accept_time = 5.0;
  // Least low-passed angular rate at which candidate time counts [deg/s].
  double mag_candidate_min_gyro = 20.0;
  // How long the field must match the reference before a disturbance ends [s].
  double mag_settle_time = 0.5;
  // Longest time the heading correction stays off during a disturbance [s].
  double mag_rejection_time_limit = 60.0;
  // Divides the heading gain once that time is spent; also the rate of regaining it [1].
  double mag_rejection_gain_divisor = 2.0;
};

// Every value that a run changes; GetState/SetState save and restore a run exactly.
struct OrientationEstimatorState {
  double gyro_quaternion[4];   // strapdown integration of the bias-free rate
  double accel_quaternion[4];  // inclination correction, reference side
  double heading_offset;       // heading correction [rad], in [-pi, pi]
  bool rest_detected;
  bool mag_disturbance_detected;
  double last_accel_lp[3];  // accelerometer low-pass output, gyro-only frame
  double accel_lp_state[6];
  double last_accel_correction_rate;    // last inclination correction angle / accel_ts [rad/s]
  double mag_startup_gain;              // 1, 1/2, 1/3, ... and finally 0
  double last_heading_error;            // last wrapped heading error [rad]
  double last_heading_correction_rate;  // last heading change / mag_ts [rad/s]
  double bias[3];                       // gyroscope bias [rad/s]
  double bias_covariance[9];            // [(0.01 deg/s)^2]
  double motion_rotation_lp_state[18];  // low-pass of the 6D rotation matrix, 9 channels
  double motion_bias_lp_state[4];       // low-pass of the horizontal rotated bias, 2 channels
  double rest_squared_deviations[3];    // gyro [(rad/s)^2], accel [(m/s^2)^2], mag [unit^2]
  double rest_time;                     // time the rest conditions have held [s]
  double rest_gyro_lp[3];
  double rest_gyro_lp_state[6];
  double rest_accel_lp[3];
  double rest_accel_lp_state[6];
  double rest_mag_lp[3];
  double rest_mag_lp_state[6];
  double mag_reference_norm;    // accepted field norm; 0: no reference yet
  double mag_reference_dip;     // accepted dip [rad]
  double mag_undisturbed_time;  // time the field has matched the reference [s]
  double mag_rejection_time;    // rejection time spent [s]
  double mag_candidate_norm;    // -1 after reset, so that the first comparison fails
  double mag_candidate_dip;     // [rad]
  double mag_candidate_time;    // moving time the candidate has held [s]
  double mag_norm_dip[2];       // current norm and dip [rad], low-passed
  double mag_norm_dip_lp_state[4];
};

// Derived from the parameters and sample times by OrientationEstimator::Setup.
struct OrientationEstimatorCoefficients {
  double gyro_ts;     // [s]
  double accel_ts;    // [s]
  double mag_ts;      // [s]
  double accel_b[3];  // accelerometer low-pass
  double accel_a[2];
  double mag_gain;                // heading correction gain per magnetometer sample
  double bias_initial_variance;   // [(0.01 deg/s)^2]
  double bias_process_variance;   // growth per accelerometer sample [(0.01 deg/s)^2]
  double bias_motion_variance;    // [(0.01 deg/s)^2]
  double bias_vertical_variance;  // [(0.01 deg/s)^2]
  double bias_rest_variance;      // [(0.01 deg/s)^2]
  double rest_gyro_b[3];
  double rest_gyro_a[2];
  double rest_accel_b[3];
  double rest_accel_a[2];
  double rest_mag_b[3];
  double rest_mag_a[2];
  double mag_reference_gain;  // per magnetometer sample
  double mag_norm_dip_b[3];   // all NaN when the norm and dip are not low-passed
  double mag_norm_dip_a[2];
};

}  // namespace tallowin
