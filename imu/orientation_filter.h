#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstdint>

#include "recorded/imu_sample.h"

namespace tallowin {

// Orientation of one IMU from angular rate and acceleration, by gradient descent: the
// orientation follows the averaged angular rate and is pulled, at a rate set by beta, towards
// the orientation in which the measured acceleration points along world up (+z). Beside it the
// filter keeps the orientation from the angular rate alone, to compare pure integration's drift.
// Both map the sensor frame into the world frame (Eigen quaternions, stored x, y, z, w).
//
// Each step's interval is the difference of the two sample times: equal times give a step of
// zero, an earlier time integrates backwards.
//
// No sample: a sample whose time is NaN or infinite (or so far from the previous one that the
// interval is), or whose angular rate has a NaN or infinite element, is skipped whole, and the
// next step spans the gap from the last sample taken. An acceleration with a NaN or infinite
// element only makes no correction in its step, as an acceleration equal to the bias does. A
// sample time that is not finite, a constructor argument that is not (replaced by 0) and an Init
// that is not finite are refused with a message on standard error, said once per filter. A finite
// but absurd rate or interval still gives unit quaternions (far off, but the fused one's
// inclination comes back): after any update the fused orientation is a unit quaternion, never
// zero, whatever the samples.
//
// Threading: none; one thread uses a filter at a time. No allocation.
class OrientationFilter {
 public:
  // GetOrientation's selector.
  static constexpr std::uint8_t kFused = 0;
  static constexpr std::uint8_t kGyroOnly = 1;

  // beta: length of the correction taken off the quaternion's rate of change (1/s) whenever the
  // accelerometer corrects; the tilt then converges at about 2 beta rad/s.
  OrientationFilter(const Eigen::Vector3d& gyro_bias_rad_s, const Eigen::Vector3d& accel_bias,
                    double beta);

  // Starts (or restarts) both orientations from q_W_S (taken as unit) and s as the previous
  // sample. Refused whole (nothing changes) when t_s, s's time or rate, or q_W_S is not finite,
  // or q_W_S is zero.
  void Init(double t_s, const Eigen::Quaterniond& q_W_S, const ImuSample& s);
  // One step to sample s. Before Init it only records s (and its time as the start time).
  void Update(const ImuSample& s);
  // out = the orientation chosen by `which` (kFused or kGyroOnly); false and out untouched
  // before Init or for another selector.
  bool GetOrientation(Eigen::Quaterniond& out, std::uint8_t which) const;

  double StartTime() const { return start_time_; }
  bool IsInitialized() const { return initialized_; }

 private:
  // The rate-only step: the current rate, the exact rotation, applied on the sensor side.
  void IntegrateGyro(double dt_s, const ImuSample& s);
  // The fused step: averaged rate, accelerometer gradient, one explicit Euler step, normalised.
  void FuseAccel(double dt_s, const ImuSample& s);
  // The gradient (w, x, y, z) of the accelerometer's error at the fused orientation and its
  // length; false when the acceleration or the gradient has no direction.
  bool AccelGradient(const Eigen::Vector3d& accel, double gradient[4], double& gradient_norm) const;
  // The rare end of FuseAccel, when the step q or its squares overflowed or it is zero: the
  // orientation follows the step's direction, or stays when it has none.
  void FinishOverflowedStep(Eigen::Quaterniond q, const Eigen::Vector3d& w,
                            const Eigen::Vector3d& accel, double dt_s);
  // False for a sample that is no sample (see above), saying so for a time that is not finite.
  bool IsUsable(const ImuSample& s);

  Eigen::Vector3d gyro_bias_;
  Eigen::Vector3d accel_bias_;
  double beta_;
  double start_time_ = 0.0;
  Eigen::Quaterniond orientation_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond gyro_orientation_ = Eigen::Quaterniond::Identity();
  ImuSample last_sample_;
  bool initialized_ = false;
  bool refusal_said_ = false;  // the one message of this filter has been said
};

}  // namespace tallowin
