#pragma once

// The recording that the full and the offline estimator are judged on: still and tilted, a slow
// tumble, still again, with a gyroscope bias on every axis and the magnetic field disturbed for
// 15 s in the middle of the recording.

#include <Eigen/Geometry>
#include <vector>

#include "imu/orientation_estimator_records.h"
#include "imu/tests/imu_stream_generator.h"

namespace tallowin::imu_test {

constexpr double kScenarioTs = 0.01;

struct ScenarioSegment {
  const char* name;
  double start_s;
  double end_s;
  Eigen::Vector3d rate_rad_s;  // in the sensor frame
};

// The tumble turns at about 31 deg/s, above the 20 deg/s at which a steady field may become the
// magnetic reference, so the reference is learnt from 5 s into it.
inline const std::vector<ScenarioSegment>& ScenarioSegments() {
  static const std::vector<ScenarioSegment> segments = {
      {"still and tilted", 0.0, 15.0, Eigen::Vector3d::Zero()},
      {"slow tumble", 15.0, 52.0, Eigen::Vector3d(0.15, -0.1, 0.5)},
      {"still again", 52.0, 75.0, Eigen::Vector3d::Zero()},
  };
  return segments;
}

// The field turned by 40 deg and 30 % stronger from 30 s to 45 s: the middle of the recording,
// when 10 s of undisturbed field since the reference was learnt have bought the heading
// correction enough time to stay off for the whole disturbance.
constexpr double kDisturbanceStart_s = 30.0;
constexpr double kDisturbanceEnd_s = 45.0;

inline ImuStreamOptions ScenarioOptions() {
  ImuStreamOptions options;
  options.ts_s = kScenarioTs;
  options.q_W_S_start = Eigen::AngleAxisd(30.0 * kDegToRad, Eigen::Vector3d::UnitZ()) *
                        Eigen::AngleAxisd(-10.0 * kDegToRad, Eigen::Vector3d::UnitY()) *
                        Eigen::AngleAxisd(20.0 * kDegToRad, Eigen::Vector3d::UnitX());
  options.gyro_bias_rad_s = Eigen::Vector3d(0.5, -0.3, 0.4) * kDegToRad;
  options.gyro_noise_rad_s = 0.1 * kDegToRad;
  options.accel_noise_m_s2 = 0.05;
  options.mag_noise = 0.01;
  options.mag_norm = 1.0;
  options.mag_dip_rad = 60.0 * kDegToRad;
  MagDisturbance disturbance;
  disturbance.start_s = kDisturbanceStart_s;
  disturbance.duration_s = kDisturbanceEnd_s - kDisturbanceStart_s;
  disturbance.heading_rad = 40.0 * kDegToRad;
  disturbance.norm_factor = 1.3;
  options.mag_disturbances.push_back(disturbance);
  options.seed = 13;
  return options;
}

inline ImuStream ScenarioStream() {
  std::vector<MotionSegment> motion;
  for (const ScenarioSegment& segment : ScenarioSegments()) {
    MotionSegment m;
    m.duration_s = segment.end_s - segment.start_s;
    m.rate_rad_s = segment.rate_rad_s;
    motion.push_back(m);
  }
  return GenerateImuStream(motion, ScenarioOptions());
}

}  // namespace tallowin::imu_test
