#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstdint>
#include <vector>

#include "recorded/imu_sample.h"

// Synthetic IMU streams from a known orientation trajectory, for tests only.
//
// Frames: the world W is z-up with the horizontal magnetic field along +y; q_W_S maps the sensor
// frame S into W (Eigen quaternions, stored x, y, z, w). The sensor turns in place: it feels
// gravity and no other acceleration. The stream is deterministic: its noise comes from a seeded
// generator of its own with Box-Muller normals, so a seed gives the same samples everywhere.
namespace tallowin::imu_test {

enum class RateFrame {
  kBody,   // the rate is constant in the sensor frame
  kWorld,  // the rate is constant in the world frame (e.g. turning about the vertical)
};

// One piece of the trajectory: a constant angular rate held for a duration (zero rate: still).
struct MotionSegment {
  double duration_s = 0.0;  // rounded to whole samples
  Eigen::Vector3d rate_rad_s = Eigen::Vector3d::Zero();
  RateFrame frame = RateFrame::kBody;
};

// A span of time in which the magnetic field differs from the undisturbed one.
struct MagDisturbance {
  double start_s = 0.0;         // first disturbed sample time
  double duration_s = 0.0;      // disturbed while start_s <= t < start_s + duration_s
  double heading_rad = 0.0;     // field turned about world +z (counter-clockwise seen from above)
  double norm_factor = 1.0;     // field norm scaled by this
  double dip_change_rad = 0.0;  // added to the dip angle
};

struct ImuStreamOptions {
  double ts_s = 0.01;  // sample time of all three sensors
  Eigen::Quaterniond q_W_S_start = Eigen::Quaterniond::Identity();  // at t = 0; normalised
  Eigen::Vector3d gyro_bias_rad_s = Eigen::Vector3d::Zero();        // added to every gyro sample
  double gyro_noise_rad_s = 0.0;  // standard deviation per axis and sample
  double accel_noise_m_s2 = 0.0;  // standard deviation per axis and sample
  double mag_noise = 0.0;         // standard deviation per axis and sample, in field units
  double gravity_m_s2 = 9.81;     // the accelerometer reads +gravity_m_s2 along world up at rest
  double mag_norm = 1.0;          // undisturbed field strength (any unit)
  double mag_dip_rad = 1.0;       // undisturbed field's angle below the horizontal
  std::vector<MagDisturbance> mag_disturbances;
  std::uint64_t seed = 1;
};

struct ImuStreamSample {
  double t_s = 0.0;
  Eigen::Vector3d gyro_rad_s;     // true body rate + bias + noise
  Eigen::Vector3d accel_m_s2;     // gravity's reaction in the sensor frame + noise
  Eigen::Vector3d mag;            // the field in the sensor frame + noise
  Eigen::Quaterniond q_W_S_true;  // the true orientation at t_s
};

struct ImuStream {
  // t = 0: the starting orientation; its gyro holds the rate right after 0 (for filters that
  // start from a first sample).
  ImuStreamSample start;
  // t = k ts for k = 1..N. Each gyro sample is the constant rate over (t - ts, t], so strapdown
  // integration of the samples in order from the start orientation follows the truth exactly.
  std::vector<ImuStreamSample> samples;
};

ImuStream GenerateImuStream(const std::vector<MotionSegment>& segments,
                            const ImuStreamOptions& options);

// The undisturbed field in the world frame.
Eigen::Vector3d MagField_W(const ImuStreamOptions& options);

// Contiguous x, y, z triples, sample after sample, as batch updates take them.
struct ImuStreamArrays {
  std::vector<double> gyro;
  std::vector<double> accel;
  std::vector<double> mag;
};
ImuStreamArrays ToArrays(const std::vector<ImuStreamSample>& samples);
ImuSample ToImuSample(const ImuStreamSample& sample);

// Quaternion conversions to and from w, x, y, z arrays.
Eigen::Quaterniond FromWxyz(const double q[4]);
void ToWxyz(const Eigen::Quaterniond& q, double out[4]);

// Errors of an estimated orientation against the truth, both mapping sensor to world. The error
// rotation q_est * q_true^-1 is split into a turn about world z (heading) and a tilt of the
// vertical (inclination); the split does not depend on their order.
double InclinationErrorDeg(const Eigen::Quaterniond& q_W_S_est,
                           const Eigen::Quaterniond& q_W_S_true);
// Signed, in [-180, 180]: positive when the estimate is turned counter-clockwise (seen from
// above) from the truth.
double HeadingErrorDeg(const Eigen::Quaterniond& q_W_S_est, const Eigen::Quaterniond& q_W_S_true);
// |estimated - true bias| in degrees per second.
double BiasErrorDegPerS(const Eigen::Vector3d& bias_est_rad_s,
                        const Eigen::Vector3d& bias_true_rad_s);

// The generator's normals, exposed so that tests can draw from the same source.
class NormalSource {
 public:
  explicit NormalSource(std::uint64_t seed) : state_(seed) {}
  double Next();  // standard normal

 private:
  double Uniform();  // in (0, 1)
  std::uint64_t state_;
  bool has_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace tallowin::imu_test
