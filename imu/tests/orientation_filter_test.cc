#include "imu/orientation_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "imu/tests/bad_sample_cases.h"
#include "imu/tests/imu_stream_generator.h"

namespace tallowin {
namespace {

using imu_test::InclinationErrorDeg;

constexpr double kDeg = 3.141592653589793 / 180.0;

ImuSample Sample(double t, const Eigen::Vector3d& gyro, const Eigen::Vector3d& accel) {
  ImuSample s;
  s.t = t;
  s.gyro = gyro;
  s.accel = accel;
  return s;
}

Eigen::Quaterniond Get(const OrientationFilter& filter, std::uint8_t which) {
  Eigen::Quaterniond q(0, 0, 0, 0);
  EXPECT_TRUE(filter.GetOrientation(q, which));
  return q;
}

TEST(OrientationFilterTest, NothingBeforeInit) {
  OrientationFilter filter({0, 0, 0}, {0, 0, 0}, 0.1);
  for (double t : {0.5, 0.51, 0.52}) filter.Update(Sample(t, {1, 2, 3}, {0, 0, 9.81}));
  Eigen::Quaterniond out(0.1, 0.2, 0.3, 0.4);
  for (std::uint8_t which : {OrientationFilter::kFused, OrientationFilter::kGyroOnly}) {
    EXPECT_FALSE(filter.GetOrientation(out, which));
    EXPECT_EQ(out.coeffs(), Eigen::Vector4d(0.2, 0.3, 0.4, 0.1));
  }
  EXPECT_FALSE(filter.IsInitialized());
  EXPECT_EQ(filter.StartTime(), 0.52);

  filter.Init(1.0, Eigen::Quaterniond::Identity(), Sample(1.0, {0, 0, 0}, {0, 0, 9.81}));
  EXPECT_EQ(filter.StartTime(), 1.0);
  EXPECT_FALSE(filter.GetOrientation(out, 2));  // no such orientation
}

// Steps whose outcome follows from the rotation they describe.
TEST(OrientationFilterTest, SingleStepTable) {
  const Eigen::Vector3d up(0, 0, 9.81), zero(0, 0, 0), some(0.5, 0.5, 0.5);
  const Eigen::Quaterniond identity = Eigen::Quaterniond::Identity();
  struct Case {
    const char* name;
    double beta;
    Eigen::Vector3d accel_bias;
    ImuSample first, second;
    Eigen::Quaterniond fused, gyro_only;
  };
  const Case cases[] = {
      // Level and still: the gradient is zero, nothing moves.
      {"level at rest", 0.1, zero, Sample(0, zero, up), Sample(0.01, zero, up), identity, identity},
      // No time passes: neither orientation moves (the fused one up to renormalisation).
      {"equal times", 0.1, zero, Sample(0, {1, 2, 3}, {1, 0, 0}), Sample(0, {1, 2, 3}, {1, 0, 0}),
       identity, identity},
      // An acceleration equal to the bias gives no direction: a pure first-order turn by the
      // averaged rate, 2 atan(0.0025) about x, against the exact turn by the current rate.
      {"no acceleration", 0.1, some, Sample(0, {0.4, 0, 0}, some), Sample(0.01, {0.6, 0, 0}, some),
       Eigen::Quaterniond(Eigen::AngleAxisd(2 * std::atan(0.0025), Eigen::Vector3d::UnitX())),
       Eigen::Quaterniond(Eigen::AngleAxisd(0.006, Eigen::Vector3d::UnitX()))},
      // Gravity along sensor +x: the correction of beta turns about -y, (1, 0, -0.001, 0).
      {"gravity along x", 0.1, zero, Sample(0, zero, {1, 0, 0}), Sample(0.01, zero, {1, 0, 0}),
       Eigen::Quaterniond(1, 0, -0.001, 0).normalized(), identity},
      // A sample earlier than the previous one integrates backwards.
      {"backwards", 0.0, zero, Sample(1.0, {0, 0, 1}, up), Sample(0.99, {0, 0, 1}, up),
       Eigen::Quaterniond(1, 0, 0, -0.005).normalized(),
       Eigen::Quaterniond(Eigen::AngleAxisd(-0.01, Eigen::Vector3d::UnitZ()))},
  };
  for (const Case& c : cases) {
    OrientationFilter filter(zero, c.accel_bias, c.beta);
    filter.Init(c.first.t, identity, c.first);
    filter.Update(c.second);
    EXPECT_TRUE(Get(filter, OrientationFilter::kFused).isApprox(c.fused, 1e-14)) << c.name;
    EXPECT_TRUE(Get(filter, OrientationFilter::kGyroOnly).isApprox(c.gyro_only, 1e-14)) << c.name;
  }
}

TEST(OrientationFilterTest, FusedStepAveragesRatesWhereTheGyroOnlyStepDoesNot) {
  OrientationFilter filter({0, 0, 0}, {0, 0, 0}, 0.0);
  filter.Init(0, Eigen::Quaterniond::Identity(), Sample(0, {0, 0, 0}, {0, 0, 9.81}));
  filter.Update(Sample(0.1, {0, 0, 2}, {0, 0, 9.81}));
  // Rate 1 on average against 2 now: a turn of about 0.1 against 0.2 rad.
  EXPECT_NEAR(
      Get(filter, OrientationFilter::kFused).angularDistance(Eigen::Quaterniond::Identity()),
      2 * std::atan(0.05), 1e-12);
  EXPECT_NEAR(
      Get(filter, OrientationFilter::kGyroOnly).angularDistance(Eigen::Quaterniond::Identity()),
      0.2, 1e-12);
}

TEST(OrientationFilterTest, GyroOnlyOrientationIntegratesAConstantRateExactly) {
  imu_test::ImuStreamOptions options;
  options.gyro_bias_rad_s = {0.01, -0.03, 0.02};  // known, and given to the filter
  options.q_W_S_start = Eigen::Quaterniond(0.9, 0.1, -0.3, 0.2).normalized();
  const imu_test::ImuStream stream =
      imu_test::GenerateImuStream({{60.0, {0.3, -0.2, 0.5}}}, options);
  OrientationFilter filter(options.gyro_bias_rad_s, {0, 0, 0}, 0.05);
  filter.Init(0, options.q_W_S_start, imu_test::ToImuSample(stream.start));
  for (const imu_test::ImuStreamSample& s : stream.samples) filter.Update(imu_test::ToImuSample(s));
  ASSERT_EQ(stream.samples.size(), 6000u);
  EXPECT_LT(
      Get(filter, OrientationFilter::kGyroOnly).angularDistance(stream.samples.back().q_W_S_true),
      1e-6);
}

// A still, level sensor with the filter started 30 degrees off in tilt. The gradient step turns
// the quaternion at beta per second, i.e. the tilt at 2 beta rad/s, less the part of the
// gradient that only changes the quaternion's length (at most 12 % up to 30 degrees).
TEST(OrientationFilterTest, FusedFilterCorrectsTiltAtTheRateOfItsGain) {
  const double beta = 0.1;
  imu_test::ImuStreamOptions options;
  options.gyro_noise_rad_s = 0.002;
  options.accel_noise_m_s2 = 0.02;
  const imu_test::ImuStream stream = imu_test::GenerateImuStream({{30.0}}, options);
  OrientationFilter filter({0, 0, 0}, {0, 0, 0}, beta);
  const Eigen::Quaterniond q_start(
      Eigen::AngleAxisd(30 * kDeg, Eigen::Vector3d(1, 1, 0).normalized()));
  filter.Init(0, q_start, imu_test::ToImuSample(stream.start));
  const double full_rate_deg_s = 2 * beta / kDeg;
  for (const imu_test::ImuStreamSample& s : stream.samples) {
    filter.Update(imu_test::ToImuSample(s));
    const double tilt_deg =
        InclinationErrorDeg(Get(filter, OrientationFilter::kFused), s.q_W_S_true);
    if (std::abs(s.t_s - 1.0) < 1e-9) {
      EXPECT_GE(tilt_deg, 30 - full_rate_deg_s * 1.0 - 0.2);
      EXPECT_LE(tilt_deg, 30 - 0.88 * full_rate_deg_s * 1.0 + 0.2);
    }
    if (s.t_s > 30 / (0.88 * full_rate_deg_s) + 0.5) {
      ASSERT_LT(tilt_deg, 1.0) << s.t_s;
    }
  }
}

// In motion, with noise and bias, the fused filter keeps the tilt near the truth while the
// rate-only orientation drifts away.
TEST(OrientationFilterTest, FusedFilterFollowsMotionWhereIntegrationDrifts) {
  imu_test::ImuStreamOptions options;
  options.gyro_bias_rad_s = {0.5 * kDeg, -0.5 * kDeg, 0};  // unknown to the filter
  options.gyro_noise_rad_s = 0.005;
  options.accel_noise_m_s2 = 0.05;
  const imu_test::ImuStream stream =
      imu_test::GenerateImuStream({{5.0},
                                   {20.0, {0, 0, 30 * kDeg}, imu_test::RateFrame::kWorld},
                                   {10.0, {0.2, 0.1, 0}},
                                   {25.0}},
                                  options);
  OrientationFilter filter({0, 0, 0}, {0, 0, 0}, 0.05);
  filter.Init(0, options.q_W_S_start, imu_test::ToImuSample(stream.start));
  for (const imu_test::ImuStreamSample& s : stream.samples) {
    filter.Update(imu_test::ToImuSample(s));
    ASSERT_LT(InclinationErrorDeg(Get(filter, OrientationFilter::kFused), s.q_W_S_true), 1.0)
        << s.t_s;
  }
  EXPECT_GT(InclinationErrorDeg(Get(filter, OrientationFilter::kGyroOnly),
                                stream.samples.back().q_W_S_true),
            10.0);
}

// One bad sample in a recording is skipped: 50 s in, both orientations are within 2 degrees of
// the clean run's, and every fused orientation on the way is a unit quaternion. After an absurd
// but finite rate the orientations may be far off, yet stay unit quaternions.
TEST(OrientationFilterTest, OneBadSampleIsSkipped) {
  using imu_test::BadTarget;
  const imu_test::ImuStream stream = imu_test::BadCaseRecording();
  const std::size_t compare_at = imu_test::SampleIndexAt(imu_test::kCompareAt_s);
  auto run = [&](const imu_test::BadSample* bad, Eigen::Quaterniond out[2]) {
    OrientationFilter filter({0, 0, 0}, {0, 0, 0}, 0.1);
    filter.Init(0, stream.samples.front().q_W_S_true, imu_test::ToImuSample(stream.start));
    for (std::size_t i = 0; i <= compare_at; ++i) {
      ImuSample s = imu_test::ToImuSample(stream.samples[i]);
      if (bad != nullptr && i == imu_test::SampleIndexAt(bad->at_s)) {
        if (bad->target == BadTarget::kGyro) s.gyro[bad->axis] = bad->value;
        if (bad->target == BadTarget::kAccel) s.accel[bad->axis] = bad->value;
        if (bad->target == BadTarget::kSampleTime) s.t = bad->value;
      }
      filter.Update(s);
      for (std::uint8_t which : {OrientationFilter::kFused, OrientationFilter::kGyroOnly}) {
        ASSERT_NEAR(Get(filter, which).norm(), 1.0, 1e-9) << stream.samples[i].t_s;
      }
    }
    out[0] = Get(filter, OrientationFilter::kFused);
    out[1] = Get(filter, OrientationFilter::kGyroOnly);
  };
  Eigen::Quaterniond clean[2];
  run(nullptr, clean);

  // A start that is not finite (or a zero quaternion) is refused whole; a beta or bias that is
  // not finite is replaced by 0.
  const double nan = std::nan("");
  const ImuSample start = imu_test::ToImuSample(stream.start);
  ImuSample bad_start = start;
  bad_start.gyro.x() = nan;
  testing::internal::CaptureStderr();
  OrientationFilter refusing({0, 0, 0}, {0, 0, 0}, 0.1);
  refusing.Init(nan, Eigen::Quaterniond::Identity(), start);
  refusing.Init(0, Eigen::Quaterniond(0, 0, 0, 0), start);
  refusing.Init(0, Eigen::Quaterniond::Identity(), bad_start);
  EXPECT_FALSE(refusing.IsInitialized());
  OrientationFilter replacing({0, nan, 0}, {0, 0, 0}, INFINITY);
  replacing.Init(0, Eigen::Quaterniond::Identity(), start);
  replacing.Update(imu_test::ToImuSample(stream.samples[0]));
  EXPECT_NEAR(Get(replacing, OrientationFilter::kFused).norm(), 1.0, 1e-12);
  const std::string refusals = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), '\n'), 2) << refusals;
  for (const imu_test::BadSample& bad : imu_test::BadSamples()) {
    // The filter has no magnetometer, and a finite sample time is sound to it (backwards).
    if (bad.target == BadTarget::kMag) continue;
    if (bad.target == BadTarget::kSampleTime && std::isfinite(bad.value)) continue;
    SCOPED_TRACE(bad.name);
    testing::internal::CaptureStderr();
    Eigen::Quaterniond spoilt[2];
    run(&bad, spoilt);
    const std::string message = testing::internal::GetCapturedStderr();
    // A time that is not finite is refused with a message; a sample that is not finite is no
    // sample, skipped silently.
    EXPECT_EQ(message.empty(), bad.target != BadTarget::kSampleTime) << message;
    // The accelerometer brings the inclination back even after an absurd rate.
    EXPECT_LT(InclinationErrorDeg(spoilt[0], clean[0]), 2.0);
    if (bad.absurd) continue;
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt[0], clean[0]), 2.0);
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt[1], clean[1]), 2.0);
  }
}

}  // namespace
}  // namespace tallowin
