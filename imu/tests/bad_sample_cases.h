#pragma once

// One bad sample in an otherwise sound recording, for the tests of every filter and estimator:
// each must skip it and, 50 s into the recording, be where the clean recording takes it.

#include <Eigen/Geometry>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "imu/tests/imu_stream_generator.h"

namespace tallowin::imu_test {

constexpr double kBadCaseTs = 0.01;
constexpr double kCompareAt_s = 50.0;

// Still, a turn about a tilted axis, still, a turn about x, still: 60 s at 100 Hz from a tilted
// start, with a gyroscope bias and noise on every sensor.
inline ImuStream BadCaseRecording() {
  const std::vector<MotionSegment> segments = {
      {10.0, Eigen::Vector3d::Zero(), RateFrame::kBody},
      {10.0, Eigen::Vector3d(0.3, -0.4, 0.5), RateFrame::kBody},
      {10.0, Eigen::Vector3d::Zero(), RateFrame::kBody},
      {10.0, Eigen::Vector3d(0.5, 0.0, 0.0), RateFrame::kBody},
      {20.0, Eigen::Vector3d::Zero(), RateFrame::kBody},
  };
  ImuStreamOptions options;
  options.ts_s = kBadCaseTs;
  options.q_W_S_start = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1.0, 2.0, 0.5).normalized());
  const double deg = std::acos(-1.0) / 180.0;
  options.gyro_bias_rad_s = Eigen::Vector3d(0.5, -0.3, 0.4) * deg;
  options.gyro_noise_rad_s = 0.1 * deg;
  options.accel_noise_m_s2 = 0.05;
  options.mag_noise = 0.01;
  options.seed = 7;
  return GenerateImuStream(segments, options);
}

enum class BadTarget { kGyro, kAccel, kMag, kSampleTime };

struct BadSample {
  const char* name;
  BadTarget target;
  int axis;      // the element of the sensor's sample that is spoilt
  double value;  // that element's value, or the sample time's
  double at_s;   // when: at rest (5, 25 s) or turning (15, 35 s)
  bool absurd;   // a finite but absurd rate: far off is allowed, but the quaternions stay unit
};

inline const std::vector<BadSample>& BadSamples() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  static const std::vector<BadSample> cases = {
      {"NaN rate at rest", BadTarget::kGyro, 0, nan, 5.0, false},
      {"+inf rate turning", BadTarget::kGyro, 1, inf, 15.0, false},
      {"-inf rate at rest", BadTarget::kGyro, 2, -inf, 25.0, false},
      {"NaN acceleration turning", BadTarget::kAccel, 0, nan, 15.0, false},
      {"+inf acceleration at rest", BadTarget::kAccel, 1, inf, 5.0, false},
      {"-inf acceleration turning", BadTarget::kAccel, 2, -inf, 35.0, false},
      {"NaN field turning", BadTarget::kMag, 0, nan, 35.0, false},
      {"+inf field at rest", BadTarget::kMag, 1, inf, 5.0, false},
      {"-inf field turning", BadTarget::kMag, 2, -inf, 15.0, false},
      {"NaN sample time", BadTarget::kSampleTime, 0, nan, 15.0, false},
      {"+inf sample time", BadTarget::kSampleTime, 0, inf, 25.0, false},
      {"-inf sample time", BadTarget::kSampleTime, 0, -inf, 5.0, false},
      {"negative sample time", BadTarget::kSampleTime, 0, -0.01, 15.0, false},
      {"zero sample time", BadTarget::kSampleTime, 0, 0.0, 35.0, false},
      {"rate of 1.3e154", BadTarget::kGyro, 0, 1.3e154, 15.0, true},
      {"rate of 1e300", BadTarget::kGyro, 1, 1e300, 25.0, true},
      {"rate of -1.7e308", BadTarget::kGyro, 2, -1.7e308, 35.0, true},
  };
  return cases;
}

// The index of the sample at time t_s (sample k is at (k + 1) ts).
inline std::size_t SampleIndexAt(double t_s) {
  return static_cast<std::size_t>(std::lround(t_s / kBadCaseTs)) - 1;
}

// The recording's arrays with the bad sample's element written in (a sample time is left to the
// caller, whose interface takes it).
inline ImuStreamArrays SpoiltArrays(const ImuStream& stream, const BadSample& bad) {
  ImuStreamArrays arrays = ToArrays(stream.samples);
  const std::size_t element = 3 * SampleIndexAt(bad.at_s) + bad.axis;
  if (bad.target == BadTarget::kGyro) arrays.gyro[element] = bad.value;
  if (bad.target == BadTarget::kAccel) arrays.accel[element] = bad.value;
  if (bad.target == BadTarget::kMag) arrays.mag[element] = bad.value;
  return arrays;
}

// The rotation between two orientations [deg].
inline double AngleBetweenDeg(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  return a.angularDistance(b) * 180.0 / std::acos(-1.0);
}

}  // namespace tallowin::imu_test
