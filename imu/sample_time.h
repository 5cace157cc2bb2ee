#pragma once

namespace tallowin {

// The gyroscope sample time an estimator runs with: gyro_ts_s itself when it is positive and
// finite; otherwise every update would be meaningless, so it says so on standard error (naming
// `estimator`) and gives 0.01 s.
double ValidGyroSampleTime(double gyro_ts_s, const char* estimator);

// An accelerometer or magnetometer sample time of 0 or less (or NaN) means "same as the
// gyroscope".
double SampleTimeOrGyro(double ts_s, double gyro_ts_s);

}  // namespace tallowin
