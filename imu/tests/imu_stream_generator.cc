/*
 * Builds deterministic synthetic IMU recordings by stepping a true orientation through segments of
 * constant angular rate and, at each step, measuring rate, gravity and magnetic field in the
 * sensor frame, with bias and seeded Gaussian noise added. GenerateImuStream owns one
 * NormalSource, and each Measure call draws nine normals in a fixed order (gyro, accel, mag), so a
 * seed fixes the whole stream, start sample included. Field_W applies whichever disturbances cover
 * a sample's time, while MagField_W returns the undisturbed field. The remaining functions flatten
 * samples into arrays or ImuSample, and score an estimated orientation or bias against the truth.
 */
#include "imu/tests/imu_stream_generator.h"

#include <cmath>

namespace tallowin::imu_test {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegPerRad = 180.0 / kPi;

// The exact rotation by the rotation vector v.
Eigen::Quaterniond Exp(const Eigen::Vector3d& v) {
  const double angle = v.norm();
  // A zero rotation vector has no axis, so the identity is returned instead of dividing by a zero
  // norm.
  if (angle == 0.0) return Eigen::Quaterniond::Identity();
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, v / angle));
}

Eigen::Vector3d Noise(NormalSource& normals, double sigma) {
  // Three draws always, so that one sensor's noise level does not shift the others' noise.
  const double x = normals.Next(), y = normals.Next(), z = normals.Next();
  return sigma * Eigen::Vector3d(x, y, z);
}

Eigen::Vector3d Field_W(const ImuStreamOptions& options, double t_s) {
  double norm = options.mag_norm, dip_rad = options.mag_dip_rad, heading_rad = 0.0;
  // Overlapping disturbances stack: their norm factors multiply, and their dip and heading changes
  // add.
  for (const MagDisturbance& d : options.mag_disturbances) {
    if (t_s >= d.start_s && t_s < d.start_s + d.duration_s) {
      norm *= d.norm_factor;
      dip_rad += d.dip_change_rad;
      heading_rad += d.heading_rad;
    }
  }
  // With norm 1 and a dip of 60 deg this is (0, 0.5, -0.866): along +y and pointing down.
  const Eigen::Vector3d north(0.0, norm * std::cos(dip_rad), -norm * std::sin(dip_rad));
  return Eigen::AngleAxisd(heading_rad, Eigen::Vector3d::UnitZ()) * north;
}

ImuStreamSample Measure(const ImuStreamOptions& options, double t_s,
                        const Eigen::Quaterniond& q_W_S, const Eigen::Vector3d& rate_S_rad_s,
                        NormalSource& normals) {
  // The transpose of the sensor-to-world rotation maps world vectors into the sensor frame.
  const Eigen::Matrix3d R_S_W = q_W_S.toRotationMatrix().transpose();
  ImuStreamSample sample;
  sample.t_s = t_s;
  sample.q_W_S_true = q_W_S;
  sample.gyro_rad_s =
      rate_S_rad_s + options.gyro_bias_rad_s + Noise(normals, options.gyro_noise_rad_s);
  sample.accel_m_s2 = R_S_W * Eigen::Vector3d(0.0, 0.0, options.gravity_m_s2) +
                      Noise(normals, options.accel_noise_m_s2);
  sample.mag = R_S_W * Field_W(options, t_s) + Noise(normals, options.mag_noise);
  return sample;
}

// The body rate of a segment while the sensor is at q_W_S. For a world-fixed rate it is the
// same at both ends of a step, since the turn leaves its own axis in place.
Eigen::Vector3d BodyRate(const MotionSegment& segment, const Eigen::Quaterniond& q_W_S) {
  if (segment.frame == RateFrame::kBody) return segment.rate_rad_s;
  // A world-fixed rate is rotated into the sensor frame at the current orientation.
  return q_W_S.conjugate() * segment.rate_rad_s;
}

}  // namespace

double NormalSource::Uniform() {
  // splitmix64, then the top 53 bits centred in their interval: never exactly 0 or 1.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // Keeping the top 53 bits and adding 0.5 gives (k + 0.5) / 2^53, so the log in Next never sees
  // 0.
  return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
}

// Box-Muller yields two normals per pair of uniforms; the second is cached in spare_, so calls
// alternate between computing a pair and returning the cached value.
double NormalSource::Next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  const double radius = std::sqrt(-2.0 * std::log(Uniform()));
  const double angle = 2.0 * kPi * Uniform();
  spare_ = radius * std::sin(angle);
  has_spare_ = true;
  return radius * std::cos(angle);
}

Eigen::Vector3d MagField_W(const ImuStreamOptions& options) {
  ImuStreamOptions undisturbed = options;
  undisturbed.mag_disturbances.clear();
  return Field_W(undisturbed, 0.0);
}

ImuStream GenerateImuStream(const std::vector<MotionSegment>& segments,
                            const ImuStreamOptions& options) {
  NormalSource normals(options.seed);
  ImuStream stream;
  // Normalising makes a non-unit input quaternion still describe a pure rotation.
  const Eigen::Quaterniond q_W_S_start = options.q_W_S_start.normalized();
  const Eigen::Vector3d first_rate =
      segments.empty() ? Eigen::Vector3d::Zero() : BodyRate(segments[0], q_W_S_start);
  // With no segments the start sample has zero rate and the stream has no further samples.
  stream.start = Measure(options, 0.0, q_W_S_start, first_rate, normals);

  Eigen::Quaterniond q_W_S_segment = q_W_S_start;
  long k = 0;
  for (const MotionSegment& segment : segments) {
    // The duration is rounded to whole samples: 37 s at 0.01 s gives 3700.
    const long count = std::lround(segment.duration_s / options.ts_s);
    Eigen::Quaterniond q_W_S = q_W_S_segment;
    for (long j = 1; j <= count; ++j) {
      // Closed form from the segment's start, so that no rounding accumulates along the way.
      const Eigen::Vector3d turn = segment.rate_rad_s * (static_cast<double>(j) * options.ts_s);
      // A body-frame rate composes on the right, and a world-frame rate composes on the left.
      q_W_S =
          segment.frame == RateFrame::kBody ? q_W_S_segment * Exp(turn) : Exp(turn) * q_W_S_segment;
      // k runs across all segments, so times are global: a segment from 15 s to 52 s yields t =
      // 15.01 through 52.00.
      ++k;
      stream.samples.push_back(Measure(options, static_cast<double>(k) * options.ts_s, q_W_S,
                                       BodyRate(segment, q_W_S), normals));
    }
    // The next segment starts from the orientation where this one ended.
    q_W_S_segment = q_W_S;
  }
  return stream;
}

ImuStreamArrays ToArrays(const std::vector<ImuStreamSample>& samples) {
  ImuStreamArrays arrays;
  for (const ImuStreamSample& s : samples) {
    arrays.gyro.insert(arrays.gyro.end(), s.gyro_rad_s.data(), s.gyro_rad_s.data() + 3);
    arrays.accel.insert(arrays.accel.end(), s.accel_m_s2.data(), s.accel_m_s2.data() + 3);
    arrays.mag.insert(arrays.mag.end(), s.mag.data(), s.mag.data() + 3);
  }
  return arrays;
}

// The magnetometer reading is not copied.
ImuSample ToImuSample(const ImuStreamSample& sample) {
  ImuSample imu;
  imu.t = sample.t_s;
  imu.gyro = sample.gyro_rad_s;
  imu.accel = sample.accel_m_s2;
  return imu;
}

Eigen::Quaterniond FromWxyz(const double q[4]) { return {q[0], q[1], q[2], q[3]}; }

void ToWxyz(const Eigen::Quaterniond& q, double out[4]) {
  out[0] = q.w();
  out[1] = q.x();
  out[2] = q.y();
  out[3] = q.z();
}

namespace {

// q_est * q_true^-1 = q_heading(z) * q_tilt with q_tilt = (c, a, b, 0): then w = c cos(psi/2)
// and z = c sin(psi/2).
Eigen::Quaterniond ErrorRotation(const Eigen::Quaterniond& q_est,
                                 const Eigen::Quaterniond& q_true) {
  return q_est.normalized() * q_true.normalized().conjugate();
}

}  // namespace

double InclinationErrorDeg(const Eigen::Quaterniond& q_W_S_est,
                           const Eigen::Quaterniond& q_W_S_true) {
  const Eigen::Quaterniond e = ErrorRotation(q_W_S_est, q_W_S_true);
  // sqrt(w^2 + z^2) is the cosine of half the tilt, and the min keeps rounding from pushing acos
  // out of its domain. A pure heading error gives 1, hence 0 deg.
  const double c = std::min(1.0, std::sqrt(e.w() * e.w() + e.z() * e.z()));
  return 2.0 * std::acos(c) * kDegPerRad;
}

double HeadingErrorDeg(const Eigen::Quaterniond& q_W_S_est, const Eigen::Quaterniond& q_W_S_true) {
  const Eigen::Quaterniond e = ErrorRotation(q_W_S_est, q_W_S_true);
  double psi = 2.0 * std::atan2(e.z(), e.w());
  // The atan2 result covers (-360, 360] deg, which is wrapped here: an error of 350 deg about z
  // yields psi = 350 deg, reported as -10.
  if (psi > kPi) psi -= 2.0 * kPi;
  if (psi < -kPi) psi += 2.0 * kPi;
  return psi * kDegPerRad;
}

double BiasErrorDegPerS(const Eigen::Vector3d& bias_est_rad_s,
                        const Eigen::Vector3d& bias_true_rad_s) {
  return (bias_est_rad_s - bias_true_rad_s).norm() * kDegPerRad;
}

}  // namespace tallowin::imu_test
