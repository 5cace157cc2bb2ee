#include "imu/sample_time.h"

#include <cmath>
#include <iostream>

namespace tallowin {

namespace {
constexpr double kFallbackGyroSampleTime = 0.01;  // s
}  // namespace

double ValidGyroSampleTime(double gyro_ts_s, const char* estimator) {
  if (gyro_ts_s > 0 && std::isfinite(gyro_ts_s)) return gyro_ts_s;
  std::cerr << estimator << ": gyroscope sample time " << gyro_ts_s
            << " s is not a positive finite number; using " << kFallbackGyroSampleTime << " s\n";
  return kFallbackGyroSampleTime;
}

double SampleTimeOrGyro(double ts_s, double gyro_ts_s) { return ts_s > 0 ? ts_s : gyro_ts_s; }

}  // namespace tallowin
