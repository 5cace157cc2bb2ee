#include "imu/orientation_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imu/estimator_math.h"
#include "imu/tests/bad_sample_cases.h"
#include "imu/tests/imu_stream_generator.h"

namespace tallowin {
namespace {

using imu_test::FromWxyz;
using imu_test::ImuStreamArrays;
using imu_test::ImuStreamOptions;
using imu_test::InclinationErrorDeg;
using imu_test::MotionSegment;

constexpr double kTs = 0.01;

// Samples of a sensor held at `tilt` (and still), or turning at rate_rad_s in its own frame.
ImuStreamArrays Stream(double duration_s, const Eigen::Vector3d& rate_rad_s,
                       const ImuStreamOptions& options = ImuStreamOptions()) {
  MotionSegment segment;
  segment.duration_s = duration_s;
  segment.rate_rad_s = rate_rad_s;
  return imu_test::ToArrays(imu_test::GenerateImuStream({segment}, options).samples);
}

ImuStreamOptions TiltedNoisyOptions() {
  ImuStreamOptions options;
  options.q_W_S_start = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1.0, 2.0, 0.5).normalized());
  options.gyro_bias_rad_s = Eigen::Vector3d(0.5, -0.3, 0.4) * kDegToRad;
  options.gyro_noise_rad_s = 0.1 * kDegToRad;
  options.accel_noise_m_s2 = 0.05;
  options.mag_noise = 0.01;
  options.mag_dip_rad = 1.0;
  return options;
}

TEST(OrientationEstimator, CoefficientsAt100Hz) {
  const OrientationEstimator estimator(kTs, -1.0, 0.0);
  const OrientationEstimatorCoefficients& c = estimator.GetCoefficients();
  // Variances in (0.01 deg/s)^2: initial (0.5 deg/s)^2; process (0.1 deg/s)^2 per 100 s; the
  // measurement variances are p^2 / process + p for p = (sigma)^2.
  const struct {
    const char* name;
    double value;
    double expected;
  } cases[] = {
      {"accel_ts", c.accel_ts, 0.01},
      {"mag_ts", c.mag_ts, 0.01},
      {"bias_initial_variance", c.bias_initial_variance, 2500.0},
      {"bias_process_variance", c.bias_process_variance, 0.01},
      {"bias_motion_variance", c.bias_motion_variance, 1000100.0},
      {"bias_vertical_variance", c.bias_vertical_variance, 1.0001e10},
      {"bias_rest_variance", c.bias_rest_variance, 8109.0},
      {"mag_gain (9 s)", c.mag_gain, 0.0011104940557206868},
      {"mag_reference_gain (20 s)", c.mag_reference_gain, 0.0004998750208307294},
      {"initial bias sigma [rad/s]", estimator.GetBiasEstimate(nullptr), 0.008726646259971648},
  };
  for (const auto& item : cases) {
    EXPECT_NEAR(item.value, item.expected, 1e-12 * item.expected) << item.name;
  }
  EXPECT_TRUE(estimator.GetMagDisturbanceDetected());
  EXPECT_FALSE(estimator.GetRestDetected());
}

TEST(OrientationEstimator, RefusesAGyroscopeSampleTimeThatIsNotAPositiveNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double gyro_ts, accel_ts, mag_ts;
    bool refused;
    double expected_gyro, expected_accel, expected_mag;
  } cases[] = {
      {0.0, -1.0, -1.0, true, 0.01, 0.01, 0.01},
      {-0.005, 0.02, -1.0, true, 0.01, 0.02, 0.01},
      {std::nan(""), -1.0, 0.05, true, 0.01, 0.01, 0.05},
      {inf, -1.0, -1.0, true, 0.01, 0.01, 0.01},
      {0.005, -1.0, 0.0, false, 0.005, 0.005, 0.005},
      {0.005, 0.01, 0.02, false, 0.005, 0.01, 0.02},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.gyro_ts);
    testing::internal::CaptureStderr();
    const OrientationEstimator estimator(item.gyro_ts, item.accel_ts, item.mag_ts);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.find("gyroscope sample time") != std::string::npos, item.refused) << message;
    EXPECT_EQ(estimator.GetCoefficients().gyro_ts, item.expected_gyro);
    EXPECT_EQ(estimator.GetCoefficients().accel_ts, item.expected_accel);
    EXPECT_EQ(estimator.GetCoefficients().mag_ts, item.expected_mag);
  }
}

// The gyroscope-only orientation turns by (rate - bias) * ts per sample about that axis.
TEST(OrientationEstimator, IntegratesTheRateMinusTheBias) {
  const double bias[3] = {0.01, -0.02, 0.03};
  const struct {
    const char* name;
    Eigen::Vector3d rate_over_bias_rad_s;
    double ts_s;  // 0: the estimator's own
    double expected_turn_rad;
  } cases[] = {
      {"rate equal to the bias", Eigen::Vector3d::Zero(), 0.0, 0.0},
      {"quarter turn about z", Eigen::Vector3d(0.0, 0.0, estmath::kPi / 2), 0.0, estmath::kPi / 2},
      {"explicit ts twice as far", Eigen::Vector3d(0.0, 0.0, estmath::kPi / 2), 0.02, estmath::kPi},
      {"oblique axis", Eigen::Vector3d(0.3, -0.4, 1.2), 0.0, 1.3},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    OrientationEstimator estimator(kTs);
    estimator.SetBiasEstimate(bias, 0.0);
    const double gyro[3] = {bias[0] + item.rate_over_bias_rad_s[0],
                            bias[1] + item.rate_over_bias_rad_s[1],
                            bias[2] + item.rate_over_bias_rad_s[2]};
    for (int i = 0; i < 100; ++i) {
      if (item.ts_s > 0.0) {
        estimator.UpdateGyro(item.ts_s, gyro);
      } else {
        estimator.UpdateGyro(gyro);
      }
    }
    double q[4];
    estimator.GetOrientation3D(q);
    const Eigen::Vector3d axis = item.rate_over_bias_rad_s.norm() > 0.0
                                     ? item.rate_over_bias_rad_s.normalized()
                                     : Eigen::Vector3d::UnitX();
    const Eigen::Quaterniond expected(Eigen::AngleAxisd(item.expected_turn_rad, axis));
    EXPECT_LT(FromWxyz(q).angularDistance(expected), 1e-9);
  }
}

// Runs `estimator` over the samples and returns every output of every sample.
struct BatchOutputs {
  std::vector<double> q6, q9, heading, bias, bias_sigma;
  std::vector<std::uint8_t> rest, disturbed;
};

BatchOutputs RunBatch(OrientationEstimator& estimator, const ImuStreamArrays& s, bool with_mag) {
  const std::size_t n = s.gyro.size() / 3;
  BatchOutputs o{std::vector<double>(4 * n),  std::vector<double>(4 * n),
                 std::vector<double>(n),      std::vector<double>(3 * n),
                 std::vector<double>(n),      std::vector<std::uint8_t>(n),
                 std::vector<std::uint8_t>(n)};
  estimator.UpdateBatch(s.gyro.data(), s.accel.data(), with_mag ? s.mag.data() : nullptr, n,
                        o.q6.data(), o.q9.data(), o.heading.data(), o.bias.data(),
                        o.bias_sigma.data(), o.rest.data(), o.disturbed.data());
  return o;
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

void ExpectSameBits(const BatchOutputs& a, const BatchOutputs& b) {
  EXPECT_TRUE(SameBits(a.q6, b.q6));
  EXPECT_TRUE(SameBits(a.q9, b.q9));
  EXPECT_TRUE(SameBits(a.heading, b.heading));
  EXPECT_TRUE(SameBits(a.bias, b.bias));
  EXPECT_TRUE(SameBits(a.bias_sigma, b.bias_sigma));
  EXPECT_TRUE(SameBits(a.rest, b.rest));
  EXPECT_TRUE(SameBits(a.disturbed, b.disturbed));
}

// Still, then turning fast enough to learn a magnetic reference, so that rest, both bias
// updates and the disturbance logic all run.
ImuStreamArrays StillThenTurning() {
  ImuStreamOptions options = TiltedNoisyOptions();
  std::vector<MotionSegment> segments(2);
  segments[0].duration_s = 3.0;
  segments[1].duration_s = 8.0;
  segments[1].rate_rad_s = Eigen::Vector3d(0.1, -0.2, 0.6);
  return imu_test::ToArrays(imu_test::GenerateImuStream(segments, options).samples);
}

TEST(OrientationEstimator, BatchGivesTheOutputsOfSingleUpdatesBitForBit) {
  const ImuStreamArrays s = StillThenTurning();
  for (const bool with_mag : {true, false}) {
    SCOPED_TRACE(with_mag ? "9D" : "6D");
    OrientationEstimator batch(kTs);
    const BatchOutputs expected = RunBatch(batch, s, with_mag);

    OrientationEstimator single(kTs);
    const std::size_t n = s.gyro.size() / 3;
    BatchOutputs got{std::vector<double>(4 * n),  std::vector<double>(4 * n),
                     std::vector<double>(n),      std::vector<double>(3 * n),
                     std::vector<double>(n),      std::vector<std::uint8_t>(n),
                     std::vector<std::uint8_t>(n)};
    for (std::size_t i = 0; i < n; ++i) {
      if (with_mag) {
        single.Update(&s.gyro[3 * i], &s.accel[3 * i], &s.mag[3 * i]);
      } else {
        single.Update(&s.gyro[3 * i], &s.accel[3 * i]);
      }
      single.GetOrientation6D(&got.q6[4 * i]);
      single.GetOrientation9D(&got.q9[4 * i]);
      got.heading[i] = single.GetHeadingOffset();
      got.bias_sigma[i] = single.GetBiasEstimate(&got.bias[3 * i]);
      got.rest[i] = single.GetRestDetected();
      got.disturbed[i] = single.GetMagDisturbanceDetected();
    }
    ExpectSameBits(expected, got);
    // The run exercised what it claims to.
    EXPECT_EQ(expected.rest[250], 1);
    if (with_mag) {
      EXPECT_EQ(expected.disturbed[n - 1], 0);
    }
  }
}

TEST(OrientationEstimator, SetStateRestoresARunExactly) {
  const ImuStreamArrays s = StillThenTurning();
  const std::size_t n = s.gyro.size() / 3;
  const std::size_t half = n / 2;
  const ImuStreamArrays first{{s.gyro.begin(), s.gyro.begin() + 3 * half},
                              {s.accel.begin(), s.accel.begin() + 3 * half},
                              {s.mag.begin(), s.mag.begin() + 3 * half}};
  const ImuStreamArrays second{{s.gyro.begin() + 3 * half, s.gyro.end()},
                               {s.accel.begin() + 3 * half, s.accel.end()},
                               {s.mag.begin() + 3 * half, s.mag.end()}};
  OrientationEstimator estimator(kTs);
  RunBatch(estimator, first, true);
  const OrientationEstimatorState saved = estimator.GetState();
  const BatchOutputs expected = RunBatch(estimator, second, true);

  estimator.SetState(saved);
  ExpectSameBits(expected, RunBatch(estimator, second, true));
  OrientationEstimator fresh(kTs);
  fresh.SetState(saved);
  ExpectSameBits(expected, RunBatch(fresh, second, true));
}

// An all-zero accelerometer or magnetometer sample stands for a missing one: it changes
// nothing, so a run with such samples slipped in goes on exactly like one without them.
TEST(OrientationEstimator, AllZeroSamplesChangeNothing) {
  const ImuStreamArrays s = StillThenTurning();
  const std::size_t n = s.gyro.size() / 3;
  const std::size_t half = n / 2;
  auto part = [&](std::size_t from, std::size_t to) {
    return ImuStreamArrays{{s.gyro.begin() + 3 * from, s.gyro.begin() + 3 * to},
                           {s.accel.begin() + 3 * from, s.accel.begin() + 3 * to},
                           {s.mag.begin() + 3 * from, s.mag.begin() + 3 * to}};
  };
  // Early (rest filters starting, no magnetic reference) and late (at rest or turning).
  for (const std::size_t at : {std::size_t{5}, half}) {
    SCOPED_TRACE(at);
    OrientationEstimator plain(kTs);
    RunBatch(plain, part(0, at), true);
    OrientationEstimator with_gaps = plain;
    const double zero[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 10; ++k) {
      with_gaps.UpdateAccel(zero);
      with_gaps.UpdateMag(zero);
    }
    ExpectSameBits(RunBatch(plain, part(at, n), true), RunBatch(with_gaps, part(at, n), true));
  }
}

// Rest needs a still sensor: a steady slow turn deviates little from its low-pass, but its
// low-passed rate above bias_clip (2 deg/s) keeps rest off.
TEST(OrientationEstimator, RestIsDeclaredOnlyWhenStill) {
  const struct {
    const char* name;
    Eigen::Vector3d rate_rad_s;
    double expected_rest_s;  // < 0: never
  } cases[] = {
      // The accelerometer test passes from the first sample: rest after 150 samples of 0.01 s.
      {"still", Eigen::Vector3d::Zero(), 1.5},
      {"turning at 3 deg/s", Eigen::Vector3d(0.0, 0.0, 3.0 * kDegToRad), -1.0},
      {"tumbling at 3 deg/s", Eigen::Vector3d(2.0, 2.0, 1.0) * kDegToRad, -1.0},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    OrientationEstimator estimator(kTs);
    const BatchOutputs o = RunBatch(estimator, Stream(10.0, item.rate_rad_s), true);
    std::size_t first = 0;
    while (first < o.rest.size() && !o.rest[first]) ++first;
    if (item.expected_rest_s < 0.0) {
      EXPECT_EQ(first, o.rest.size());
    } else {
      EXPECT_NEAR((first + 1) * kTs, item.expected_rest_s, 1e-9);
    }
  }
}

TEST(OrientationEstimator, RelativeRestDeviationsWithAndWithoutMagnetometer) {
  const ImuStreamArrays still = Stream(3.0, Eigen::Vector3d::Zero(), TiltedNoisyOptions());
  OrientationEstimator estimator(kTs);
  RunBatch(estimator, still, false);
  ASSERT_TRUE(estimator.GetRestDetected());
  double deviations[3];
  estimator.GetRelativeRestDeviations(deviations);
  // Noise of 0.1 deg/s and 0.05 m/s^2 per axis against thresholds of 2 deg/s and 0.5 m/s^2.
  EXPECT_GT(deviations[0], 0.0);
  EXPECT_LT(deviations[0], 0.5);
  EXPECT_GT(deviations[1], 0.0);
  EXPECT_LT(deviations[1], 0.5);
  EXPECT_EQ(deviations[2], 0.0) << "no field low-passed yet";

  RunBatch(estimator, still, true);
  ASSERT_TRUE(estimator.GetRestDetected());
  // A sample 20 % of the norm away from the low-passed field, across it, ends rest at twice the
  // 10 % threshold (less the small step the low-pass takes towards the new sample).
  const Eigen::Vector3d field(estimator.GetState().rest_mag_lp);
  const Eigen::Vector3d jumped = field + 0.2 * field.norm() * field.unitOrthogonal();
  estimator.UpdateMag(jumped.data());
  EXPECT_FALSE(estimator.GetRestDetected());
  estimator.GetRelativeRestDeviations(deviations);
  EXPECT_NEAR(deviations[2], 2.0, 0.01);
}

TEST(OrientationEstimator, BiasUpdatesFollowTheEnabledEstimations) {
  const Eigen::Vector3d bias_true = TiltedNoisyOptions().gyro_bias_rad_s;
  // Where nothing is learnt the covariance starts below its cap, (0.1 deg/s)^2 = 100 in
  // (0.01 deg/s)^2, so that its growth shows.
  const double sigma_rad_s = 0.1 * kDegToRad;
  const double start_variance = 100.0;
  const double bias_set[3] = {0.0, 0.0, 0.0};
  const struct {
    const char* name;
    bool motion, rest, turning;
    bool learns;               // the bias moves towards the truth
    double variance_increase;  // of each diagonal element over the run, if it does not learn
  } cases[] = {
      {"both off", false, false, false, false, 0.0},
      {"rest only, turning", false, true, true, false, 2000 * 0.01},
      {"rest only, still", false, true, false, true, 0.0},
      {"motion only, still", true, false, false, true, 0.0},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    OrientationEstimatorParams params;
    params.motion_bias_estimation = item.motion;
    params.rest_bias_estimation = item.rest;
    OrientationEstimator estimator(params, kTs);
    estimator.SetBiasEstimate(bias_set, item.learns ? 0.0 : sigma_rad_s);
    const Eigen::Vector3d rate =
        item.turning ? Eigen::Vector3d(0.0, 0.0, 0.6) : Eigen::Vector3d::Zero();
    RunBatch(estimator, Stream(20.0, rate, TiltedNoisyOptions()), false);
    double bias[3];
    estimator.GetBiasEstimate(bias);
    const Eigen::Vector3d bias_est(bias[0], bias[1], bias[2]);
    const double* P = estimator.GetState().bias_covariance;
    if (item.learns) {
      // Motion sees only the horizontal part; rest sees all of it.
      EXPECT_LT((bias_est - bias_true).head<2>().norm(), 0.5 * bias_true.head<2>().norm());
    } else {
      EXPECT_EQ(bias_est, Eigen::Vector3d::Zero());
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(P[4 * k], start_variance + item.variance_increase, 1e-9);
    }
  }
}

// The reference field is learnt only from a field that stays steady while the sensor turns.
TEST(OrientationEstimator, MagneticReferenceIsLearntWhileTurningOrGiven) {
  ImuStreamOptions options;
  options.mag_norm = 50.0;
  options.mag_dip_rad = 1.0;
  const struct {
    const char* name;
    Eigen::Vector3d rate_rad_s;
    bool give_reference;
    double expected_clear_s;  // < 0: never within the run
  } cases[] = {
      // 5 s of candidate time once the rest low-pass of the rate passes 20 deg/s (30 deg/s here).
      {"turning at 30 deg/s", Eigen::Vector3d(0.0, 0.0, 30.0 * kDegToRad), false, 5.0},
      {"still", Eigen::Vector3d::Zero(), false, -1.0},
      // The field matches the given reference for the settle time of 0.5 s: the 50th sample.
      {"still, reference given", Eigen::Vector3d::Zero(), true, 0.5},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    OrientationEstimator estimator(kTs);
    if (item.give_reference) estimator.SetMagReference(options.mag_norm, options.mag_dip_rad);
    const ImuStreamArrays s = Stream(10.0, item.rate_rad_s, options);
    BatchOutputs o = RunBatch(estimator, s, true);
    std::size_t cleared = 0;
    while (cleared < o.disturbed.size() && o.disturbed[cleared]) ++cleared;
    if (item.expected_clear_s < 0.0) {
      EXPECT_EQ(cleared, o.disturbed.size());
      continue;
    }
    EXPECT_NEAR((cleared + 1) * kTs, item.expected_clear_s, 0.3);
    EXPECT_NEAR(estimator.GetMagReferenceNorm(), options.mag_norm, 1e-9 * options.mag_norm);
    EXPECT_NEAR(estimator.GetMagReferenceDip(), options.mag_dip_rad, 1e-9);
  }
}

TEST(OrientationEstimator, TogglingDisturbanceRejectionForgetsTheReference) {
  OrientationEstimator estimator(kTs);
  estimator.SetMagReference(50.0, 1.0);
  estimator.SetMagDisturbanceRejectionEnabled(true);  // unchanged: nothing happens
  EXPECT_EQ(estimator.GetMagReferenceNorm(), 50.0);
  estimator.SetMagDisturbanceRejectionEnabled(false);
  estimator.SetMagDisturbanceRejectionEnabled(true);
  EXPECT_EQ(estimator.GetMagReferenceNorm(), 0.0);
  EXPECT_TRUE(estimator.GetMagDisturbanceDetected());
}

// A new accelerometer time constant changes how the low-pass goes on, not where it is: held
// still, its output stays on the constant acceleration (a plain change of coefficients would
// scale it by 1 + b0_new - b0_old, some 4e-4 m/s^2 here).
TEST(OrientationEstimator, AccelTimeConstantChangesWithoutAJump) {
  ImuStreamOptions options;
  options.q_W_S_start = TiltedNoisyOptions().q_W_S_start;
  const ImuStreamArrays still = Stream(5.0, Eigen::Vector3d::Zero(), options);
  // Without bias estimation nothing turns the gyroscope-only frame, so the input stays constant.
  OrientationEstimatorParams params;
  params.motion_bias_estimation = false;
  params.rest_bias_estimation = false;
  OrientationEstimator estimator(params, kTs);
  RunBatch(estimator, still, false);
  const Eigen::Vector3d before(estimator.GetState().last_accel_lp);
  estimator.SetAccelTimeConstant(1.0);
  estimator.Update(&still.gyro[0], &still.accel[0]);
  const Eigen::Vector3d after(estimator.GetState().last_accel_lp);
  EXPECT_LT((before - Eigen::Vector3d(still.accel.data())).norm(), 1e-9);
  EXPECT_LT((after - before).norm(), 1e-9);
}

// One bad sample in a recording is no sample, and a bad sample time skips its step with one
// message: 50 s in, the 3D, 6D and 9D orientations are within 2 degrees of the clean run's and the
// bias within 1e-3 rad/s. After an absurd but finite rate the orientations may be far off, but
// they are unit quaternions and the inclination has come back.
TEST(OrientationEstimator, OneBadSampleIsNoSample) {
  using imu_test::BadTarget;
  const imu_test::ImuStream stream = imu_test::BadCaseRecording();
  const std::size_t compare_at = imu_test::SampleIndexAt(imu_test::kCompareAt_s);
  struct Result {
    Eigen::Quaterniond q3, q6, q9;
    Eigen::Vector3d bias;
    std::string message;
  };
  auto run = [&](const imu_test::BadSample* bad) {
    const imu_test::ImuStreamArrays s =
        bad != nullptr ? imu_test::SpoiltArrays(stream, *bad) : imu_test::ToArrays(stream.samples);
    testing::internal::CaptureStderr();
    OrientationEstimator e(kTs);
    for (std::size_t i = 0; i <= compare_at; ++i) {
      const bool bad_time = bad != nullptr && bad->target == BadTarget::kSampleTime &&
                            i == imu_test::SampleIndexAt(bad->at_s);
      e.Update(bad_time ? bad->value : kTs, &s.gyro[3 * i], &s.accel[3 * i]);
      e.UpdateMag(&s.mag[3 * i]);
    }
    if (bad != nullptr && bad->target == BadTarget::kSampleTime) {
      e.UpdateGyro(bad->value, &s.gyro[0]);  // said once per estimator: no second line
    }
    Result r;
    double q[4];
    e.GetOrientation3D(q);
    r.q3 = FromWxyz(q);
    e.GetOrientation6D(q);
    r.q6 = FromWxyz(q);
    e.GetOrientation9D(q);
    r.q9 = FromWxyz(q);
    e.GetBiasEstimate(r.bias.data());
    r.message = testing::internal::GetCapturedStderr();
    return r;
  };
  const Result clean = run(nullptr);
  for (const imu_test::BadSample& bad : imu_test::BadSamples()) {
    SCOPED_TRACE(bad.name);
    const Result spoilt = run(&bad);
    if (bad.target == BadTarget::kSampleTime) {
      EXPECT_EQ(std::count(spoilt.message.begin(), spoilt.message.end(), '\n'), 1);
      EXPECT_NE(spoilt.message.find("sample time"), std::string::npos) << spoilt.message;
    } else {
      EXPECT_EQ(spoilt.message, "");
    }
    for (const Eigen::Quaterniond& q : {spoilt.q3, spoilt.q6, spoilt.q9}) {
      EXPECT_NEAR(q.norm(), 1.0, 1e-9);
    }
    EXPECT_LT(InclinationErrorDeg(spoilt.q6, clean.q6), 2.0);
    if (bad.absurd) continue;
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt.q3, clean.q3), 2.0);
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt.q6, clean.q6), 2.0);
    EXPECT_LT(imu_test::AngleBetweenDeg(spoilt.q9, clean.q9), 2.0);
    EXPECT_LT((spoilt.bias - clean.bias).norm(), 1e-3);
  }
}

// A parameter that is NaN or infinite is refused (the constructor uses the default, a setter
// keeps what is held), with one message for the estimator; negative and zero time constants keep
// their meaning.
TEST(OrientationEstimator, RefusesParametersThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const OrientationEstimatorParams defaults;
  OrientationEstimatorParams params;
  params.accel_time_constant = nan;
  params.mag_time_constant = inf;
  params.rest_threshold_accel = -inf;
  testing::internal::CaptureStderr();
  OrientationEstimator e(params, kTs);
  EXPECT_EQ(e.GetParams().accel_time_constant, defaults.accel_time_constant);
  EXPECT_EQ(e.GetParams().mag_time_constant, defaults.mag_time_constant);
  EXPECT_EQ(e.GetParams().rest_threshold_accel, defaults.rest_threshold_accel);

  const double bias[3] = {0.001, -0.002, 0.003};
  e.SetBiasEstimate(bias, 0.01);
  e.SetMagReference(1.0, 0.5);
  e.SetRestDetectionThresholds(1.0, 0.3, 0.05);
  const OrientationEstimator before = e;
  const double bad_bias[3] = {0.0, nan, 0.0};
  e.SetAccelTimeConstant(inf);
  e.SetMagTimeConstant(nan);
  e.SetBiasEstimate(bad_bias, 0.01);
  e.SetBiasEstimate(bias, inf);
  e.SetMagReference(nan, 0.5);
  e.SetRestDetectionThresholds(1.0, nan, 0.05);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_EQ(std::memcmp(&e.GetParams(), &before.GetParams(), sizeof(OrientationEstimatorParams)),
            0);
  EXPECT_EQ(std::memcmp(&e.GetCoefficients(), &before.GetCoefficients(),
                        sizeof(OrientationEstimatorCoefficients)),
            0);
  EXPECT_EQ(std::memcmp(&e.GetState(), &before.GetState(), sizeof(OrientationEstimatorState)), 0);

  e.SetMagTimeConstant(-1.0);
  EXPECT_EQ(e.GetCoefficients().mag_gain, 0.0);  // correction off
  e.SetMagTimeConstant(0.0);
  EXPECT_EQ(e.GetCoefficients().mag_gain, 1.0);  // no smoothing
}

}  // namespace
}  // namespace tallowin
