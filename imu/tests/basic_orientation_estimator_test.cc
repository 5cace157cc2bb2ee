#include "imu/basic_orientation_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imu/estimator_math.h"
#include "imu/tests/bad_sample_cases.h"
#include "imu/tests/imu_stream_generator.h"

namespace tallowin {
namespace {

using imu_test::FromWxyz;
using imu_test::HeadingErrorDeg;
using imu_test::InclinationErrorDeg;

constexpr double kDeg = 3.141592653589793 / 180.0;

bool SameBits(const BasicOrientationEstimatorState& a, const BasicOrientationEstimatorState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

Eigen::Quaterniond Orientation6D(const BasicOrientationEstimator& e) {
  double q[4];
  e.GetOrientation6D(q);
  return FromWxyz(q);
}

Eigen::Quaterniond Orientation9D(const BasicOrientationEstimator& e) {
  double q[4];
  e.GetOrientation9D(q);
  return FromWxyz(q);
}

TEST(BasicOrientationEstimatorTest, FreshEstimatorAndSampleTimes) {
  BasicOrientationEstimator fresh(0.01);
  for (auto get :
       {&BasicOrientationEstimator::GetOrientation3D, &BasicOrientationEstimator::GetOrientation6D,
        &BasicOrientationEstimator::GetOrientation9D}) {
    double q[4] = {9, 9, 9, 9};
    (fresh.*get)(q);
    EXPECT_EQ(FromWxyz(q).coeffs(), Eigen::Quaterniond::Identity().coeffs());
  }
  EXPECT_EQ(fresh.GetHeadingOffset(), 0.0);

  struct Case {
    double gyro_ts, accel_ts, mag_ts;
    double expected_gyro_ts, expected_accel_ts, expected_mag_ts;
    bool message;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0.01, -1, 0, 0.01, 0.01, 0.01, false},        {0.005, 0.01, 0.05, 0.005, 0.01, 0.05, false},
      {0.002, nan, 0.02, 0.002, 0.002, 0.02, false}, {0.0, 0.02, -1, 0.01, 0.02, 0.01, true},
      {-0.01, -1, -1, 0.01, 0.01, 0.01, true},       {nan, -1, -1, 0.01, 0.01, 0.01, true},
      {INFINITY, -1, -1, 0.01, 0.01, 0.01, true},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const BasicOrientationEstimator e(c.gyro_ts, c.accel_ts, c.mag_ts);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.GetCoefficients().gyro_ts, c.expected_gyro_ts) << c.gyro_ts;
    EXPECT_EQ(e.GetCoefficients().accel_ts, c.expected_accel_ts) << c.gyro_ts;
    EXPECT_EQ(e.GetCoefficients().mag_ts, c.expected_mag_ts) << c.gyro_ts;
    EXPECT_EQ(message.find("gyroscope sample time") != std::string::npos, c.message) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), c.message ? 1 : 0);
  }
}

TEST(BasicOrientationEstimatorTest, SamplesThatChangeNothing) {
  BasicOrientationEstimator e(0.01);
  const double up[3] = {0.5, -0.3, 9.7}, rate[3] = {0.1, 0.2, -0.3}, field[3] = {0.2, 0.6, -0.7};
  for (int i = 0; i < 20; ++i) e.Update(rate, up, field);  // inside the low-pass start-up
  const BasicOrientationEstimatorState before = e.GetState();
  const double zero[3] = {0, 0, 0}, tiny[3] = {1e-17, 0, 0};
  e.UpdateGyro(zero);
  e.UpdateGyro(tiny);
  e.UpdateAccel(zero);  // not even the start-up count moves
  e.UpdateMag(zero);
  EXPECT_TRUE(SameBits(before, e.GetState()));
}

TEST(BasicOrientationEstimatorTest, GyroIntegrationFollowsTheTrueRotation) {
  BasicOrientationEstimator quarter(0.01);
  const double rate[3] = {0, 0, M_PI / 2};
  for (int i = 0; i < 100; ++i) quarter.UpdateGyro(rate);
  double q[4];
  quarter.GetOrientation3D(q);
  EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-14);
  EXPECT_NEAR(q[3], std::sqrt(0.5), 1e-14);

  // 60 s of a constant body rate at 100 Hz from the identity.
  const imu_test::ImuStream stream = imu_test::GenerateImuStream({{60.0, {0.3, -0.2, 0.5}}}, {});
  BasicOrientationEstimator e(0.01);
  for (const imu_test::ImuStreamSample& s : stream.samples) e.UpdateGyro(s.gyro_rad_s.data());
  e.GetOrientation3D(q);
  EXPECT_LT(FromWxyz(q).angularDistance(stream.samples.back().q_W_S_true), 1e-6);
}

TEST(BasicOrientationEstimatorTest, UpsideDownTakesTheHalfTurn) {
  BasicOrientationEstimator e(0.01);
  const double down[3] = {0, 0, -9.81};
  e.UpdateAccel(down);
  const double* c = e.GetState().accel_quaternion;
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[1], 1.0);
  EXPECT_EQ(c[2], 0.0);
  EXPECT_EQ(c[3], 0.0);
  const Eigen::Vector3d measured_up = Orientation6D(e) * Eigen::Vector3d(0, 0, -9.81);
  EXPECT_TRUE(measured_up.isApprox(Eigen::Vector3d(0, 0, 9.81), 1e-15));
}

// Field seen along heading angle alpha in the (level, unturned) reference frame.
void FieldAt(double alpha_rad, double out[3]) {
  out[0] = std::sin(alpha_rad);
  out[1] = std::cos(alpha_rad);
  out[2] = -1.0;
}

TEST(BasicOrientationEstimatorTest, HeadingStartUpAveragesTheFirstErrors) {
  BasicOrientationEstimator e(0.01);  // mag_time_constant 9 s
  double field[3];
  FieldAt(0.6, field);
  e.UpdateMag(field);
  EXPECT_DOUBLE_EQ(e.GetHeadingOffset(), 0.6);  // gain 1: the whole error
  FieldAt(0.2, field);
  e.UpdateMag(field);
  EXPECT_DOUBLE_EQ(e.GetHeadingOffset(), 0.4);  // gain 1/2: the mean of both
  FieldAt(1.0, field);
  e.UpdateMag(field);
  EXPECT_DOUBLE_EQ(e.GetHeadingOffset(), 0.6);  // gain 1/3: the mean of three

  // 1/n falls below ts / tau = 1/900 after about 900 samples; from then on the steady gain.
  int samples = 3;
  while (e.GetState().mag_startup_gain != 0.0 && samples < 2000) {
    e.UpdateMag(field);
    ++samples;
  }
  EXPECT_NEAR(samples, 900, 1);
  FieldAt(0.0, field);
  const double before = e.GetHeadingOffset();
  e.UpdateMag(field);
  EXPECT_DOUBLE_EQ(e.GetHeadingOffset(), before - before * (1 - std::exp(-0.01 / 9)));
}

TEST(BasicOrientationEstimatorTest, HeadingErrorWrapsOnce) {
  // A gain of exactly 1/2 per sample, start-up over: offset + e/2 tells whether e was wrapped.
  struct Case {
    double measured_rad, offset_rad, expected_rad;
  };
  const double pi = estmath::kPi;
  const Case cases[] = {
      {3.0, -0.5, -0.5 + 0.5 * (3.5 - 2 * pi)},  // 3.5 wraps to 3.5 - 2 pi
      {-3.0, 0.5, 0.5 + 0.5 * (-3.5 + 2 * pi)},  // -3.5 wraps to -3.5 + 2 pi
      {pi, 0.0, 0.5 * pi},                       // exactly pi is applied as it is
      {0.3, 0.1, 0.2},
  };
  for (const Case& c : cases) {
    BasicOrientationEstimator e(0.01);
    e.SetMagTimeConstant(-0.01 / std::log(0.5));
    BasicOrientationEstimatorState state = e.GetState();
    state.mag_startup_gain = 0.0;
    state.heading_offset = c.offset_rad;
    e.SetState(state);
    double field[3] = {0.0, -1.0, -1.0};  // atan2(+0, -1) = pi
    if (c.measured_rad != pi) FieldAt(c.measured_rad, field);
    e.UpdateMag(field);
    EXPECT_NEAR(e.GetHeadingOffset(), c.expected_rad, 1e-12) << c.measured_rad;
  }
}

TEST(BasicOrientationEstimatorTest, SetAccelTimeConstant) {
  BasicOrientationEstimator e(0.01);  // start-up of 3 s: 300 samples
  const double accel[3] = {0.3, 0.1, 9.8};
  for (int i = 0; i < 50; ++i) e.UpdateAccel(accel);
  const BasicOrientationEstimatorState state = e.GetState();
  const BasicOrientationEstimatorCoefficients coefficients = e.GetCoefficients();
  e.SetAccelTimeConstant(3.0);
  EXPECT_TRUE(SameBits(state, e.GetState()));
  EXPECT_EQ(std::memcmp(&coefficients, &e.GetCoefficients(), sizeof coefficients), 0);

  // In the start-up the state stays; the new time constant ends the start-up at 1 s.
  e.SetAccelTimeConstant(1.0);
  EXPECT_TRUE(SameBits(state, e.GetState()));
  EXPECT_NE(coefficients.accel_b[0], e.GetCoefficients().accel_b[0]);
  for (int i = 50; i < 99; ++i) e.UpdateAccel(accel);
  EXPECT_TRUE(std::isnan(e.GetState().accel_lp_state[0]));
  e.UpdateAccel(accel);
  EXPECT_FALSE(std::isnan(e.GetState().accel_lp_state[0]));
}

imu_test::ImuStream MovingStream() {
  imu_test::ImuStreamOptions options;
  options.q_W_S_start =
      Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 0, 1).normalized()));
  options.gyro_bias_rad_s = {0.004, -0.002, 0.003};
  options.gyro_noise_rad_s = 0.004;
  options.accel_noise_m_s2 = 0.05;
  options.mag_noise = 0.01;
  return imu_test::GenerateImuStream(
      {{2.0}, {5.0, {0.2, -0.4, 0.3}}, {5.0, {0, 0, 1.0}, imu_test::RateFrame::kWorld}, {3.0}},
      options);
}

TEST(BasicOrientationEstimatorTest, BatchEqualsSampleBySampleAndStateRestoresARun) {
  const imu_test::ImuStream stream = MovingStream();
  const imu_test::ImuStreamArrays arrays = imu_test::ToArrays(stream.samples);
  const std::size_t n = stream.samples.size();

  for (const bool with_mag : {true, false}) {
    BasicOrientationEstimator batch(0.01), single(0.01);
    std::vector<double> out6d(4 * n), out9d(4 * n), heading(n);
    batch.UpdateBatch(arrays.gyro.data(), arrays.accel.data(),
                      with_mag ? arrays.mag.data() : nullptr, n, out6d.data(), out9d.data(),
                      heading.data());
    for (std::size_t i = 0; i < n; ++i) {
      if (with_mag) {
        single.Update(&arrays.gyro[3 * i], &arrays.accel[3 * i], &arrays.mag[3 * i]);
      } else {
        single.Update(&arrays.gyro[3 * i], &arrays.accel[3 * i]);
      }
      double q6d[4], q9d[4];
      single.GetOrientation6D(q6d);
      single.GetOrientation9D(q9d);
      ASSERT_EQ(std::memcmp(q6d, &out6d[4 * i], sizeof q6d), 0) << i;
      ASSERT_EQ(std::memcmp(q9d, &out9d[4 * i], sizeof q9d), 0) << i;
      ASSERT_EQ(single.GetHeadingOffset(), heading[i]);
      // Without a magnetometer the heading offset stays 0: 9D is 6D.
      if (!with_mag) {
        ASSERT_EQ(std::memcmp(q6d, q9d, sizeof q6d), 0) << i;
      }
    }
    EXPECT_TRUE(SameBits(batch.GetState(), single.GetState()));
  }

  // Save half-way, run on, restore into another estimator and run the same samples again.
  BasicOrientationEstimator first(0.01), second(0.01);
  const std::size_t half = n / 2;
  first.UpdateBatch(arrays.gyro.data(), arrays.accel.data(), arrays.mag.data(), half, nullptr,
                    nullptr, nullptr);
  const BasicOrientationEstimatorState saved = first.GetState();
  first.UpdateBatch(&arrays.gyro[3 * half], &arrays.accel[3 * half], &arrays.mag[3 * half],
                    n - half, nullptr, nullptr, nullptr);
  second.SetState(saved);
  second.UpdateBatch(&arrays.gyro[3 * half], &arrays.accel[3 * half], &arrays.mag[3 * half],
                     n - half, nullptr, nullptr, nullptr);
  EXPECT_TRUE(SameBits(first.GetState(), second.GetState()));
}

TEST(BasicOrientationEstimatorTest, QuaternionNormsStayUnitOverAMillionUpdates) {
  BasicOrientationEstimator e(0.001);
  imu_test::NormalSource normals(3);
  double worst = 0.0;
  for (int i = 0; i < 1000000; ++i) {
    const double gyro[3] = {1 + normals.Next(), -2 + normals.Next(), 0.5 + normals.Next()};
    const double accel[3] = {normals.Next(), normals.Next(), 9.81 + normals.Next()};
    e.Update(gyro, accel);
    if (i % 1000 == 999) {
      const BasicOrientationEstimatorState& s = e.GetState();
      worst = std::max({worst, std::abs(estmath::VectorNorm(s.gyro_quaternion, 4) - 1),
                        std::abs(estmath::VectorNorm(s.accel_quaternion, 4) - 1)});
    }
  }
  EXPECT_LT(worst, 1e-12);
}

// Still and level with a constant gyroscope bias. The bias turns the gyroscope-only frame at a
// constant rate; the Butterworth low-pass delays its input by its time constant tau at low
// frequencies (group delay sqrt(2) / omega_c with omega_c = sqrt(2) / tau), so the inclination
// lags by bias * tau. The heading correction is first order with time constant tau_mag, so a
// constant heading drift leaves bias * tau_mag behind, ahead in the direction of the bias.
TEST(BasicOrientationEstimatorTest, ConstantBiasLeavesTheLagOfTheTimeConstants) {
  const double bias_rad_s = 0.5 * kDeg;
  struct Case {
    Eigen::Vector3d bias_axis;
    double expected_inclination_deg, expected_heading_deg;  // NaN: not checked
  };
  const Case cases[] = {
      {{1, 0, 0}, bias_rad_s * 3.0 / kDeg, std::nan("")},      // 1.5 degrees
      {{0.6, 0.8, 0}, bias_rad_s * 3.0 / kDeg, std::nan("")},  // any horizontal axis
      {{0, 0, 1}, 0.0, bias_rad_s * 9.0 / kDeg},               // 4.5 degrees
  };
  for (const Case& c : cases) {
    imu_test::ImuStreamOptions options;
    options.gyro_bias_rad_s = bias_rad_s * c.bias_axis;
    const imu_test::ImuStream stream = imu_test::GenerateImuStream({{120.0}}, options);
    BasicOrientationEstimator e(0.01);
    for (const imu_test::ImuStreamSample& s : stream.samples) {
      e.Update(s.gyro_rad_s.data(), s.accel_m_s2.data(), s.mag.data());
      if (s.t_s < 60) continue;  // settled after many time constants
      if (std::isnan(c.expected_heading_deg)) {
        ASSERT_NEAR(InclinationErrorDeg(Orientation6D(e), s.q_W_S_true), c.expected_inclination_deg,
                    0.15 * c.expected_inclination_deg)
            << s.t_s;
      } else {
        ASSERT_LT(InclinationErrorDeg(Orientation9D(e), s.q_W_S_true), 0.01);
        ASSERT_NEAR(HeadingErrorDeg(Orientation9D(e), s.q_W_S_true), c.expected_heading_deg,
                    0.15 * c.expected_heading_deg)
            << s.t_s;
      }
    }
  }
}

// A field turned by 50 degrees (counter-clockwise) for 15 s drags the heading after it with the
// first-order step response: the estimate turns clockwise by 50 (1 - exp(-15 / 9)) degrees, and
// back once the field returns.
TEST(BasicOrientationEstimatorTest, TurnedFieldPullsTheHeadingWithItsTimeConstant) {
  imu_test::ImuStreamOptions options;
  options.gyro_noise_rad_s = 0.002;
  options.accel_noise_m_s2 = 0.05;
  options.mag_noise = 0.01;
  options.mag_disturbances = {{60.0, 15.0, 50 * kDeg, 1.0, 0.0}};
  options.q_W_S_start =
      Eigen::Quaterniond(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, -1, 0.5).normalized()));
  const imu_test::ImuStream stream = imu_test::GenerateImuStream({{135.0}}, options);
  BasicOrientationEstimator e(0.01);
  const double expected_deg = -50 * (1 - std::exp(-15.0 / 9.0));  // -40.6
  for (const imu_test::ImuStreamSample& s : stream.samples) {
    e.Update(s.gyro_rad_s.data(), s.accel_m_s2.data(), s.mag.data());
    const double heading_deg = HeadingErrorDeg(Orientation9D(e), s.q_W_S_true);
    if (s.t_s > 50 && s.t_s < 60) {
      ASSERT_LT(std::abs(heading_deg), 0.5) << s.t_s;
    } else if (std::abs(s.t_s - 75.0) < 0.005) {
      EXPECT_NEAR(heading_deg, expected_deg, 1.5);
    } else if (s.t_s > 130) {
      ASSERT_LT(std::abs(heading_deg), 1.0) << s.t_s;
    }
  }
}

// One bad sample in a recording is no sample: 50 s in, the 3D, 6D and 9D orientations are within
// 2 degrees of the clean run's, and the batch wrote unit quaternions for every sample. After an
// absurd but finite rate the 3D orientation may be far off, but the accelerometer and the
// magnetometer bring the 6D inclination and the 9D orientation back.
TEST(BasicOrientationEstimatorTest, OneBadSampleIsNoSample) {
  const imu_test::ImuStream stream = imu_test::BadCaseRecording();
  const std::size_t n = imu_test::SampleIndexAt(imu_test::kCompareAt_s) + 1;
  struct Result {
    Eigen::Quaterniond q3, q6, q9;
  };
  auto run = [&](const imu_test::ImuStreamArrays& s) {
    BasicOrientationEstimator e(imu_test::kBadCaseTs);
    std::vector<double> q6(4 * n), q9(4 * n), heading(n);
    e.UpdateBatch(s.gyro.data(), s.accel.data(), s.mag.data(), n, q6.data(), q9.data(),
                  heading.data());
    std::size_t unsound = 0;  // samples with an output that is not finite or not unit
    for (std::size_t i = 0; i < n; ++i) {
      if (!(std::abs(FromWxyz(&q6[4 * i]).norm() - 1.0) < 1e-9 &&
            std::abs(FromWxyz(&q9[4 * i]).norm() - 1.0) < 1e-9 && std::isfinite(heading[i]))) {
        ++unsound;
      }
    }
    EXPECT_EQ(unsound, 0u);
    double q3[4];
    e.GetOrientation3D(q3);
    EXPECT_NEAR(FromWxyz(q3).norm(), 1.0, 1e-9);
    return Result{FromWxyz(q3), FromWxyz(&q6[4 * (n - 1)]), FromWxyz(&q9[4 * (n - 1)])};
  };
  const Result clean = run(imu_test::ToArrays(stream.samples));
  for (const imu_test::BadSample& bad : imu_test::BadSamples()) {
    if (bad.target == imu_test::BadTarget::kSampleTime) continue;  // no per-update time here
    SCOPED_TRACE(bad.name);
    const Result spoilt = run(imu_test::SpoiltArrays(stream, bad));
    EXPECT_LT(InclinationErrorDeg(spoilt.q6, clean.q6), 2.0);
    EXPECT_LT(InclinationErrorDeg(spoilt.q9, clean.q9), 2.0);
    if (bad.absurd) {
      // The heading correction is first order: a heading error of at most 180 degrees decays
      // with the magnetometer's time constant from the moment of the absurd rate.
      const double decayed_deg =
          180.0 * std::exp(-(imu_test::kCompareAt_s - bad.at_s) /
                           BasicOrientationEstimatorParams().mag_time_constant);
      EXPECT_LT(std::abs(HeadingErrorDeg(spoilt.q9, clean.q9)), decayed_deg + 2.0);
      continue;
    }
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt.q9, clean.q9), 2.0);
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt.q3, clean.q3), 2.0);
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt.q6, clean.q6), 2.0);
  }
}

}  // namespace
}  // namespace tallowin
