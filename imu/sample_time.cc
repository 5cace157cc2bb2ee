/*
 * Turns sensor sample times into ones an estimator can run with, and reports a refused value once
 * per object. ValidGyroSampleTime falls back to a fixed time and SampleTimeOrGyro falls back to
 * the gyroscope's; both report through SayRefused, whose flag the caller owns and keeps between
 * calls.
 */
#include "imu/sample_time.h"

#include <cmath>
#include <iostream>
#include <string>

namespace tallowin {

namespace {
constexpr double kFallbackGyroSampleTime = 0.01;  // s, as the message says
}  // namespace

void SayRefused(bool& said, const char* owner, const char* what, double value,
                const char* requirement, const char* outcome) {
  if (said) return;
  said = true;
  std::cerr << owner << ": " << what << ' ' << value << " is not " << requirement << "; " << outcome
            << "\n";
}

double ValidGyroSampleTime(double gyro_ts_s, const char* estimator, bool& said) {
  if (IsPositiveFinite(gyro_ts_s)) return gyro_ts_s;
  SayRefused(said, estimator, "gyroscope sample time", gyro_ts_s, "a positive finite number",
             "using 0.01 s");
  return kFallbackGyroSampleTime;
}

double SampleTimeOrGyro(double ts_s, double gyro_ts_s, const char* estimator, const char* sensor,
                        bool& said) {
  if (IsPositiveFinite(ts_s)) return ts_s;
  if (std::isinf(ts_s)) {  // NaN, like 0 or less, has always meant the gyroscope's
    const std::string what = std::string(sensor) + " sample time";
    SayRefused(said, estimator, what.c_str(), ts_s, "a finite number", "using the gyroscope's");
  }
  // Reached for 0, negatives, NaN and infinities alike; only an infinity is reported.
  return gyro_ts_s;
}

}  // namespace tallowin
