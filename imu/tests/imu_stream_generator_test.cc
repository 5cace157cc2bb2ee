/*
 * Tests the IMU stream generator and its error metrics. A noise-free stream is checked against its
 * own true orientation by integrating its gyroscope samples. A long still run checks that noise
 * and bias have the requested statistics and depend only on the seed. Further tests check that a
 * magnetic disturbance acts only inside its time span, and run a table of known world-frame errors
 * through the inclination and heading metrics.
 */
#include "imu/tests/imu_stream_generator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tallowin::imu_test {
namespace {

// Degrees to radians, e.g. 15 * kDeg is about 0.2618 rad.
constexpr double kDeg = 3.141592653589793 / 180.0;

// The axis is normalized here because AngleAxisd expects a unit axis, so callers may pass axes
// such as {1, 1, 0}.
Eigen::Quaterniond Turn(double angle_rad, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle_rad, axis.normalized()));
}

// Strapdown integration of the noise-free samples, the sensors' world vectors and the segment
// lengths all follow the trajectory the segments describe.
TEST(ImuStreamGeneratorTest, NoiseFreeStreamIsConsistentWithItsTrajectory) {
  ImuStreamOptions options;
  options.q_W_S_start = Turn(20 * kDeg, {1, 1, 0});
  options.mag_norm = 48.0;
  options.mag_dip_rad = 65 * kDeg;
  const std::vector<MotionSegment> segments = {
      {1.0, {0, 0, 0}, RateFrame::kBody},
      {2.0, {0.3, -0.2, 0.5}, RateFrame::kBody},
      {1.5, {0, 0, 10 * kDeg}, RateFrame::kWorld},
  };
  const ImuStream stream = GenerateImuStream(segments, options);
  // The segments last 1.0 + 2.0 + 1.5 = 4.5 s, so 450 samples means 100 per second; the last
  // sample's t_s of 4.5 shows that each sample is stamped at the end of its step, not at 0.
  ASSERT_EQ(stream.samples.size(), 450u);
  EXPECT_DOUBLE_EQ(stream.samples.back().t_s, 4.5);

  Eigen::Quaterniond q_W_S = stream.start.q_W_S_true;
  for (const ImuStreamSample& s : stream.samples) {
    const double angle = s.gyro_rad_s.norm() * options.ts_s;
    // The rate is in the sensor frame, so the step multiplies on the right; a zero rate is skipped
    // because a zero axis cannot be normalized.
    if (angle > 0) q_W_S = q_W_S * Turn(angle, s.gyro_rad_s);
    ASSERT_LT(q_W_S.angularDistance(s.q_W_S_true), 1e-12) << s.t_s;
    // Rotated into the world, every reading is exactly the upward 9.81, even while turning, so
    // these samples carry no linear acceleration.
    ASSERT_TRUE((s.q_W_S_true * s.accel_m_s2).isApprox(Eigen::Vector3d(0, 0, 9.81), 1e-12));
    const Eigen::Vector3d field_W = s.q_W_S_true * s.mag;
    ASSERT_NEAR(field_W.x(), 0.0, 1e-12);
    // atan2(-z, y) equal to the dip means the field lies in the world y-z plane and points below
    // the horizontal.
    ASSERT_NEAR(std::atan2(-field_W.z(), field_W.y()), 65 * kDeg, 1e-12);
    ASSERT_NEAR(field_W.norm(), 48.0, 1e-12);
  }
  // The world-fixed turn leaves the vertical where the still segments put it, and turns the
  // heading by 15 degrees.
  const Eigen::Quaterniond q_before = stream.samples[299].q_W_S_true;
  // Sample 299 has t = 3.0 s, the end of the still and body-rate segments; 10 deg/s about world z
  // for 1.5 s gives 15 deg of heading.
  EXPECT_NEAR(HeadingErrorDeg(stream.samples.back().q_W_S_true, q_before), 15.0, 1e-9);
  EXPECT_NEAR(InclinationErrorDeg(stream.samples.back().q_W_S_true, q_before), 0.0, 1e-6);
}

TEST(ImuStreamGeneratorTest, NoiseAndBiasHaveTheirStatisticsAndDependOnlyOnTheSeed) {
  ImuStreamOptions options;
  options.gyro_bias_rad_s = {0.01, -0.02, 0.005};
  options.gyro_noise_rad_s = 0.003;
  options.accel_noise_m_s2 = 0.05;
  options.mag_noise = 0.0;
  // One still segment of 100 s, that is 10000 samples.
  const std::vector<MotionSegment> still = {{100.0}};
  const ImuStream a = GenerateImuStream(still, options);
  const ImuStream b = GenerateImuStream(still, options);
  options.seed = 2;
  const ImuStream c = GenerateImuStream(still, options);

  const double n = static_cast<double>(a.samples.size());
  Eigen::Vector3d sum = Eigen::Vector3d::Zero(), sum_sq = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    ASSERT_EQ(a.samples[i].gyro_rad_s, b.samples[i].gyro_rad_s);
    ASSERT_EQ(a.samples[i].accel_m_s2, b.samples[i].accel_m_s2);
    // With mag_noise 0 and the default start orientation and field, every magnetometer sample is
    // exactly (0, cos 1, -sin 1).
    ASSERT_EQ(a.samples[i].mag, Eigen::Vector3d(0, std::cos(1.0), -std::sin(1.0)));
    const Eigen::Vector3d noise = a.samples[i].gyro_rad_s - options.gyro_bias_rad_s;
    sum += noise;
    sum_sq += noise.cwiseProduct(noise);
  }
  EXPECT_NE(a.samples[0].gyro_rad_s, c.samples[0].gyro_rad_s);
  // 10000 draws per axis: the mean is within 4 standard errors of zero, the standard deviation
  // within 4 % (its standard error is 0.7 %).
  for (int axis = 0; axis < 3; ++axis) {
    // For 10000 draws the bound is 4 * 0.003 / 100 = 1.2e-4 rad/s.
    EXPECT_NEAR(sum[axis] / n, 0.0, 4 * 0.003 / std::sqrt(n));
    EXPECT_NEAR(std::sqrt(sum_sq[axis] / n), 0.003, 0.04 * 0.003);
  }
}

TEST(ImuStreamGeneratorTest, DisturbanceChangesTheFieldOnlyDuringItsSpan) {
  ImuStreamOptions options;
  // As the expected field below shows, the disturbance starts at 2 s, lasts 1 s, turns the field
  // 50 deg about world z and scales it by 1.15.
  options.mag_disturbances = {{2.0, 1.0, 50 * kDeg, 1.15, 0.0}};
  const ImuStream stream = GenerateImuStream({{4.0}}, options);
  const Eigen::Vector3d undisturbed = MagField_W(options);
  for (const ImuStreamSample& s : stream.samples) {
    // The 1e-9 slack keeps the rounded t_s values at 2.0 and 3.0 on the intended sides of the
    // half-open span [2, 3).
    const bool disturbed = s.t_s >= 2.0 - 1e-9 && s.t_s < 3.0 - 1e-9;
    const Eigen::Vector3d expected =
        disturbed ? Eigen::Vector3d(Turn(50 * kDeg, Eigen::Vector3d::UnitZ()) * undisturbed * 1.15)
                  : undisturbed;
    ASSERT_TRUE(s.mag.isApprox(expected, 1e-12)) << s.t_s;
  }
}

TEST(ImuStreamGeneratorTest, ErrorMetricsTable) {
  const Eigen::Quaterniond truth = Turn(30 * kDeg, {0.2, -1, 0.4});
  struct Case {
    Eigen::Quaterniond error_W;  // the estimate is error_W * truth
    double inclination_deg, heading_deg;
  };
  const Case cases[] = {
      {Eigen::Quaterniond::Identity(), 0, 0},
      {Turn(10 * kDeg, Eigen::Vector3d::UnitZ()), 0, 10},
      {Turn(-170 * kDeg, Eigen::Vector3d::UnitZ()), 0, -170},
      {Turn(7 * kDeg, {1, 1, 0}), 7, 0},
      {Turn(25 * kDeg, Eigen::Vector3d::UnitZ()) * Turn(4 * kDeg, Eigen::Vector3d::UnitY()), 4, 25},
      {Turn(4 * kDeg, Eigen::Vector3d::UnitX()) * Turn(-40 * kDeg, Eigen::Vector3d::UnitZ()), 4,
       -40},
  };
  for (const Case& c : cases) {
    const Eigen::Quaterniond estimate = c.error_W * truth;
    EXPECT_NEAR(InclinationErrorDeg(estimate, truth), c.inclination_deg, 1e-6);
    EXPECT_NEAR(HeadingErrorDeg(estimate, truth), c.heading_deg, 1e-9);
    // The sign of a quaternion does not matter.
    EXPECT_NEAR(HeadingErrorDeg(Eigen::Quaterniond(-estimate.coeffs()), truth), c.heading_deg,
                1e-9);
  }
  // 0.01 rad/s is 0.01 * 180 / pi = 0.5729... deg/s.
  EXPECT_NEAR(BiasErrorDegPerS({0.01, 0, 0}, {0, 0, 0}), 0.5729577951308232, 1e-12);
}

}  // namespace
}  // namespace tallowin::imu_test
