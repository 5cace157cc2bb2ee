#pragma once

#include <limits>

namespace tallowin {

// The gyroscope sample time an estimator runs with: gyro_ts_s itself when it is positive and
// finite; otherwise every update would be meaningless, so it is refused (SayRefused, naming
// `estimator`, with its flag `said`) and 0.01 s is used.
double ValidGyroSampleTime(double gyro_ts_s, const char* estimator, bool& said);

// An accelerometer or magnetometer (`sensor`) sample time of 0 or less (or NaN) means "same as
// the gyroscope"; an infinite one is refused (SayRefused) and means the same.
double SampleTimeOrGyro(double ts_s, double gyro_ts_s, const char* estimator, const char* sensor,
                        bool& said);

// True for a positive finite number, the only interval an update can integrate over. Inline:
// every update asks.
inline bool IsPositiveFinite(double value) {
  return value > 0 && value <= std::numeric_limits<double>::max();
}

// The one message for a value that would spoil an estimator or filter, on standard error:
//   "<owner>: <what> <value> is not <requirement>; <outcome>"
// Said once per object: `said` is the object's flag, set here, and later refusals are silent
// (a stream of bad samples must not flood the console).
void SayRefused(bool& said, const char* owner, const char* what, double value,
                const char* requirement, const char* outcome);

}  // namespace tallowin
