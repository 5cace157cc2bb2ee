#pragma once

#include <cstddef>
#include <cstdint>

#include "imu/orientation_estimator_records.h"

namespace tallowin {

// Orientations of a whole recording at once, using the samples before and after each instant.
// OrientationEstimator runs forward and then backward in time to find the gyroscope bias (the two
// estimates fused by their information), the rest flags (rest where either pass saw rest) and the
// disturbance flags (disturbed where both passes saw a disturbance); the orientations are then
// recomputed from the bias-corrected gyroscope with zero-phase low-passes of the inclination and
// heading corrections.
//
// Arrays are contiguous, sample after sample: gyro [rad/s], accel [m/s^2] and mag (any unit;
// null: none) share one sample time ts_s; a gyroscope sample time that is not a positive finite
// number is refused as by OrientationEstimator. Every output may be null; the given ones are
// overwritten: 6D and 9D quaternions (w, x, y, z), heading offsets [rad], bias [rad/s], its
// uncertainty [rad/s], and one byte 0/1 per sample for rest and for magnetic disturbance.
// Without a magnetometer every 9D quaternion is (0, 0, 0, 0) and every heading offset 0.
//
// No sample: a sample with a NaN or infinite element, and an all-zero accelerometer or
// magnetometer sample, is skipped as by OrientationEstimator in both passes; every output is
// still written for it. A skipped gyroscope sample is not integrated, a skipped accelerometer
// sample enters the zero-phase low-pass of the inclination as the acceleration of the sample
// before (an all-zero one still enters as it is), and through a skipped magnetometer sample the
// heading offset is held.
//
// Time linear in n; memory for the outputs not given plus 9 doubles per sample, released before
// returning. When that memory cannot be had, a message goes to standard error and no output is
// written. n = 0 reads and writes nothing.
void EstimateOrientationOffline(const double* gyro, const double* accel, const double* mag,
                                std::size_t n, double ts_s,
                                const OrientationEstimatorParams& params, double* out6d,
                                double* out9d, double* out_heading, double* out_bias,
                                double* out_bias_sigma, std::uint8_t* out_rest,
                                std::uint8_t* out_mag_disturbance);

// The batch steps, each over n samples, each reading and writing nothing for n = 0.
namespace offline {

// Gyroscope-only orientations out[n][4] from the rate minus the bias of each sample; a rate with a
// NaN or infinite element is not integrated.
void IntegrateGyroBatch(const double* gyro, const double* bias, std::size_t n, double ts_s,
                        double* out);
// Zero-phase low-pass of data[n][3] in place: forward from running means, then backward from
// the last filtered sample.
void LowPassVectorForwardBackward(double* data, std::size_t n, double ts_s, double tau_s);
// out[i] = c_i (x) q3[i], where the correction c turns each filtered acceleration acc[i] (in the
// frame of q3[i]) onto +z, updated sample by sample.
void InclinationCorrectBatch(const double* q3, const double* acc, std::size_t n, double* out);
// The heading angle atan2(m_r.x, m_r.y) [rad] of each field turned by q6[i]; NaN where the
// magnetometer sample is no sample (all zero, or with a NaN or infinite element).
void HeadingAnglesBatch(const double* q6, const double* mag, std::size_t n, double* out);
// One pass of the heading-offset filter over the heading angles in values, in place: forward,
// or backward from the last sample. NaN angles are no samples: the offset is held through them,
// and the pass starts from the first angle that is a number.
void FilterHeadingOffsetsBatch(const std::uint8_t* disturbed, std::size_t n, double ts_s,
                               const OrientationEstimatorParams& params, bool backward,
                               double* values);

}  // namespace offline
}  // namespace tallowin
