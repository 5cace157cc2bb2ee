#include "imu/offline_estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imu/estimator_math.h"
#include "imu/orientation_estimator.h"
#include "imu/tests/bad_sample_cases.h"
#include "imu/tests/estimator_scenario.h"

namespace tallowin {
namespace {

using imu_test::FromWxyz;
using imu_test::HeadingErrorDeg;
using imu_test::ImuStream;
using imu_test::ImuStreamArrays;
using imu_test::InclinationErrorDeg;
using imu_test::kScenarioTs;

struct Outputs {
  explicit Outputs(std::size_t n)
      : q6(4 * n), q9(4 * n), heading(n), bias(3 * n), bias_sigma(n), rest(n), disturbed(n) {}
  std::vector<double> q6, q9, heading, bias, bias_sigma;
  std::vector<std::uint8_t> rest, disturbed;
};

Outputs Offline(const ImuStreamArrays& s, bool with_mag,
                const OrientationEstimatorParams& params = OrientationEstimatorParams()) {
  const std::size_t n = s.gyro.size() / 3;
  Outputs o(n);
  EstimateOrientationOffline(s.gyro.data(), s.accel.data(), with_mag ? s.mag.data() : nullptr, n,
                             kScenarioTs, params, o.q6.data(), o.q9.data(), o.heading.data(),
                             o.bias.data(), o.bias_sigma.data(), o.rest.data(), o.disturbed.data());
  return o;
}

Outputs Online(const ImuStreamArrays& s) {
  const std::size_t n = s.gyro.size() / 3;
  Outputs o(n);
  OrientationEstimator estimator(kScenarioTs);
  estimator.UpdateBatch(s.gyro.data(), s.accel.data(), s.mag.data(), n, o.q6.data(), o.q9.data(),
                        o.heading.data(), o.bias.data(), o.bias_sigma.data(), o.rest.data(),
                        o.disturbed.data());
  return o;
}

struct ErrorSummary {
  double max_inclination_deg = 0.0, rms_inclination_deg = 0.0;
  double max_heading_deg = 0.0, rms_heading_deg = 0.0;
};

ErrorSummary Errors(const ImuStream& stream, const Outputs& o) {
  ErrorSummary e;
  const std::size_t n = stream.samples.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double inclination =
        InclinationErrorDeg(FromWxyz(&o.q6[4 * i]), stream.samples[i].q_W_S_true);
    const double heading = HeadingErrorDeg(FromWxyz(&o.q9[4 * i]), stream.samples[i].q_W_S_true);
    e.max_inclination_deg = std::max(e.max_inclination_deg, inclination);
    e.max_heading_deg = std::max(e.max_heading_deg, std::fabs(heading));
    e.rms_inclination_deg += inclination * inclination / n;
    e.rms_heading_deg += heading * heading / n;
  }
  e.rms_inclination_deg = std::sqrt(e.rms_inclination_deg);
  e.rms_heading_deg = std::sqrt(e.rms_heading_deg);
  return e;
}

struct ScenarioRuns {
  ImuStream stream = imu_test::ScenarioStream();
  ImuStreamArrays arrays = imu_test::ToArrays(stream.samples);
  Outputs offline = Offline(arrays, true);
  Outputs online = Online(arrays);
  std::size_t IndexAt(double t_s) const {
    return static_cast<std::size_t>(std::lround(t_s / kScenarioTs)) - 1;
  }
};

const ScenarioRuns& Scenario() {
  static const ScenarioRuns runs;
  return runs;
}

// Both passes see rest somewhere, so every sample has a bias learnt at rest from one side or
// both, the first one included (where the forward pass alone still knows nothing).
TEST(OfflineEstimation, FusedBiasIsWithinFiveHundredthsOfADegreePerSecondEverywhere) {
  const ScenarioRuns& runs = Scenario();
  const Eigen::Vector3d bias_true = imu_test::ScenarioOptions().gyro_bias_rad_s;
  double worst = 0.0;
  for (std::size_t i = 0; i < runs.stream.samples.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      worst = std::max(worst, std::fabs(runs.offline.bias[3 * i + k] - bias_true[k]) / kDegToRad);
    }
  }
  EXPECT_LT(worst, 0.05);
  EXPECT_GT(std::fabs(runs.online.bias[0] - bias_true[0]) / kDegToRad, 0.4) << "online starts at 0";
  // Two passes know more than one: at both ends the fused uncertainty is below the forward
  // pass's (and at the start far below it, where that pass knows nothing yet).
  const std::size_t last = runs.stream.samples.size() - 1;
  EXPECT_LT(runs.offline.bias_sigma[0], 0.1 * runs.online.bias_sigma[0]);
  EXPECT_LT(runs.offline.bias_sigma[last], runs.online.bias_sigma[last]);
}

TEST(OfflineEstimation, ErrorsAreNoLargerThanOnline) {
  const ScenarioRuns& runs = Scenario();
  const ErrorSummary offline = Errors(runs.stream, runs.offline);
  const ErrorSummary online = Errors(runs.stream, runs.online);
  EXPECT_LE(offline.max_inclination_deg, online.max_inclination_deg);
  EXPECT_LE(offline.rms_inclination_deg, online.rms_inclination_deg);
  EXPECT_LE(offline.max_heading_deg, online.max_heading_deg);
  EXPECT_LE(offline.rms_heading_deg, online.rms_heading_deg);
}

// Rest where either pass saw rest; disturbed only where both passes saw a disturbance. The
// forward pass has no magnetic reference until it has turned for 5 s and so flags the whole
// start; the backward pass has learnt the field by then, which clears it.
TEST(OfflineEstimation, FlagsCombineBothPasses) {
  const ScenarioRuns& runs = Scenario();
  EXPECT_EQ(runs.online.rest[0], 0);
  EXPECT_EQ(runs.offline.rest[0], 1);
  EXPECT_EQ(runs.online.disturbed[0], 1);
  for (const double t_s : {0.01, 10.0, 29.9, 45.1, 60.0, 75.0}) {
    EXPECT_EQ(runs.offline.disturbed[runs.IndexAt(t_s)], 0) << "t = " << t_s;
  }
  for (const double t_s : {30.2, 37.0, 44.9}) {
    EXPECT_EQ(runs.offline.disturbed[runs.IndexAt(t_s)], 1) << "t = " << t_s;
  }
}

TEST(OfflineEstimation, NoSamplesTouchNothing) {
  double sentinel[4] = {7.0, 7.0, 7.0, 7.0};
  std::uint8_t byte = 7;
  // Null inputs: anything read would fault under the sanitizers.
  EstimateOrientationOffline(nullptr, nullptr, nullptr, 0, kScenarioTs,
                             OrientationEstimatorParams(), sentinel, sentinel, sentinel, sentinel,
                             sentinel, &byte, &byte);
  for (const double v : sentinel) EXPECT_EQ(v, 7.0);
  EXPECT_EQ(byte, 7);
}

TEST(OfflineEstimation, WithoutMagnetometerThereIsNo9DOrientation) {
  const ScenarioRuns& runs = Scenario();
  const Outputs o = Offline(runs.arrays, false);
  for (std::size_t i = 0; i < runs.stream.samples.size(); ++i) {
    ASSERT_EQ(o.heading[i], 0.0);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(o.q9[4 * i + k], 0.0);
  }
  EXPECT_LE(Errors(runs.stream, o).max_inclination_deg,
            Errors(runs.stream, runs.offline).max_inclination_deg + 0.1);
}

// An all-zero magnetometer sample is no sample: the heading is held through it, not pulled
// towards the angle of a zero field. The truth's heading is 30 deg away from that angle.
TEST(OfflineEstimation, ZeroMagnetometerSamplesHoldTheHeading) {
  const ScenarioRuns& runs = Scenario();
  ImuStreamArrays gaps = runs.arrays;
  for (const auto& [from_s, to_s] : {std::pair{0.0, 3.0}, std::pair{20.0, 24.0}}) {
    std::fill(gaps.mag.begin() + 3 * static_cast<std::size_t>(from_s / kScenarioTs),
              gaps.mag.begin() + 3 * static_cast<std::size_t>(to_s / kScenarioTs), 0.0);
  }
  const Outputs o = Offline(gaps, true);
  EXPECT_LT(Errors(runs.stream, o).max_heading_deg, 2.0);
}

// One bad sample in a recording is no sample to both passes and to the batch steps: every output
// is still written and finite, and 50 s in the 6D and 9D orientations are within 2 degrees of the
// clean run's and the bias within 1e-3 rad/s. After an absurd but finite rate the orientations
// stay unit quaternions and the inclination comes back.
TEST(OfflineEstimation, OneBadSampleIsNoSample) {
  const imu_test::ImuStream stream = imu_test::BadCaseRecording();
  const std::size_t n = stream.samples.size();
  const std::size_t i = imu_test::SampleIndexAt(imu_test::kCompareAt_s);
  auto run = [&](const ImuStreamArrays& s) {
    Outputs o(n);
    EstimateOrientationOffline(s.gyro.data(), s.accel.data(), s.mag.data(), n, imu_test::kBadCaseTs,
                               OrientationEstimatorParams(), o.q6.data(), o.q9.data(),
                               o.heading.data(), o.bias.data(), o.bias_sigma.data(), o.rest.data(),
                               o.disturbed.data());
    std::size_t unsound = 0;  // samples with an output that is not finite or not unit
    for (std::size_t k = 0; k < n; ++k) {
      const bool sound = std::abs(FromWxyz(&o.q6[4 * k]).norm() - 1.0) < 1e-9 &&
                         std::abs(FromWxyz(&o.q9[4 * k]).norm() - 1.0) < 1e-9 &&
                         std::isfinite(o.heading[k]) && std::isfinite(o.bias_sigma[k]) &&
                         Eigen::Vector3d(&o.bias[3 * k]).allFinite();
      if (!sound) ++unsound;
    }
    EXPECT_EQ(unsound, 0u);
    return o;
  };
  const Outputs clean = run(imu_test::ToArrays(stream.samples));
  for (const imu_test::BadSample& bad : imu_test::BadSamples()) {
    if (bad.target == imu_test::BadTarget::kSampleTime) continue;  // one time for all samples
    SCOPED_TRACE(bad.name);
    const Outputs spoilt = run(imu_test::SpoiltArrays(stream, bad));
    EXPECT_LT(InclinationErrorDeg(FromWxyz(&spoilt.q6[4 * i]), FromWxyz(&clean.q6[4 * i])), 2.0);
    if (bad.absurd) continue;
    EXPECT_LT(imu_test::AngleBetweenDeg(FromWxyz(&spoilt.q6[4 * i]), FromWxyz(&clean.q6[4 * i])),
              2.0);
    EXPECT_LT(imu_test::AngleBetweenDeg(FromWxyz(&spoilt.q9[4 * i]), FromWxyz(&clean.q9[4 * i])),
              2.0);
    const Eigen::Vector3d bias_change =
        Eigen::Vector3d(&spoilt.bias[3 * i]) - Eigen::Vector3d(&clean.bias[3 * i]);
    EXPECT_LT(bias_change.norm(), 1e-3);
  }
}

// Where no pass saw rest and the initial uncertainty is large, the information matrices are
// tiny (1/(100 sigma_init)^2 per axis in (0.01 deg/s)^-2). Lost information must read as
// uncertainty, never as certainty.
// - Without motion updates both passes keep their initial covariance, and the fused one is half
//   of it: sigma_init / sqrt(2).
// - With them, a bound from the information alone: each motion update adds at most 2/1e6 + 1/1e10
//   to the trace of the information (two horizontal measurements of variance 1e6, a vertical one
//   of 1e10), each pass's prior 3/P0 with P0 = (100 sigma_init)^2. Two passes over 100 samples
//   leave a largest variance of at least 3 / (2 * 3/P0 + 2 * 100 * (2e-6 + 1e-10)) = 7496, that
//   is 0.87 deg/s.
TEST(OfflineEstimation, LargeInitialUncertaintyIsNeverReportedAsCertainty) {
  imu_test::MotionSegment tumble;
  tumble.duration_s = 1.0;
  tumble.rate_rad_s = Eigen::Vector3d(0.15, -0.1, 0.5);
  const ImuStreamArrays s = imu_test::ToArrays(
      imu_test::GenerateImuStream({tumble}, imu_test::ScenarioOptions()).samples);
  const struct {
    const char* name;
    bool motion_bias_estimation;
    double sigma_init_deg_s;
    double least_sigma_deg_s;
  } cases[] = {
      {"no motion updates", false, 20.0, 20.0 / std::sqrt(2.0) * (1.0 - 1e-12)},
      {"motion updates", true, 50.0, 0.87},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    OrientationEstimatorParams params;
    params.motion_bias_estimation = item.motion_bias_estimation;
    params.bias_sigma_init = item.sigma_init_deg_s;
    const Outputs o = Offline(s, true, params);
    for (std::size_t i = 0; i < o.bias_sigma.size(); ++i) {
      ASSERT_GE(o.bias_sigma[i], item.least_sigma_deg_s * kDegToRad) << i;
      ASSERT_LE(o.bias_sigma[i], item.sigma_init_deg_s * kDegToRad) << i;
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(o.bias[3 * i + k])) << i;
    }
  }
}

TEST(OfflineEstimationSteps, ForwardBackwardLowPassHasNoLag) {
  // A ramp through a low-pass lags by the filter's delay; run both ways, it keeps its place
  // away from the ends (here more than 10 time constants).
  const std::size_t n = 3000;
  const double ts = 0.01, tau = 0.5;
  std::vector<double> data(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    data[3 * i] = 2.0;                          // constant
    data[3 * i + 1] = 0.3 * i * ts;             // ramp
    data[3 * i + 2] = std::sin(0.05 * i * ts);  // slow wave
  }
  const std::vector<double> original = data;
  offline::LowPassVectorForwardBackward(data.data(), n, ts, tau);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(data[3 * i], 2.0, 1e-12) << i;
  for (std::size_t i = 1000; i < 2000; ++i) {
    ASSERT_NEAR(data[3 * i + 1], original[3 * i + 1], 1e-6) << i;
    ASSERT_NEAR(data[3 * i + 2], original[3 * i + 2], 1e-3) << i;
  }
}

TEST(OfflineEstimationSteps, FirstInclinationCorrectionTurnsTheAccelerationUp) {
  const struct {
    const char* name;
    double accel[3];
  } cases[] = {
      {"tilted", {-3.0, 2.0, 8.9}},
      {"on its side", {9.81, 0.0, 0.0}},
      {"upside down", {0.0, 0.0, -9.81}},
  };
  const double q3[4] = {1.0, 0.0, 0.0, 0.0};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    double q6[4];
    offline::InclinationCorrectBatch(q3, item.accel, 1, q6);
    double up[3];
    estmath::QuaternionRotate(q6, item.accel, up);
    const double norm = estmath::VectorNorm(item.accel, 3);
    EXPECT_NEAR(up[0], 0.0, 1e-12 * norm);
    EXPECT_NEAR(up[1], 0.0, 1e-12 * norm);
    EXPECT_NEAR(up[2], norm, 1e-12 * norm);
  }
}

// All samples disturbed: each pass corrects with the start-up gains only (the mean of the first
// 9 s), then not at all for the rest of the first 60 s, then with half the gain: a first-order
// response with time constant 2 * 9 s.
TEST(OfflineEstimationSteps, HeadingFilterHoldsThroughADisturbanceForAtMost60s) {
  const double ts = 0.01;
  const std::size_t n = 10000;  // 100 s
  const double before = 0.5, after = -0.3;
  std::vector<double> angles(n);
  for (std::size_t i = 0; i < n; ++i) angles[i] = i < 1000 ? before : after;
  const std::vector<std::uint8_t> disturbed(n, 1);
  const OrientationEstimatorParams params;
  std::vector<double> forward = angles;
  offline::FilterHeadingOffsetsBatch(disturbed.data(), n, ts, params, false, forward.data());
  EXPECT_NEAR(forward[899], before, 1e-12);  // the start-up ends after 9 s
  EXPECT_NEAR(forward[5999], before, 1e-12);
  const double expected_78s = after + (before - after) * std::exp(-1.0);
  EXPECT_NEAR(forward[7799], expected_78s, 0.01);

  const std::vector<double> constant(n, 1.25);
  for (const bool backward : {false, true}) {
    std::vector<double> values = constant;
    offline::FilterHeadingOffsetsBatch(disturbed.data(), n, ts, params, backward, values.data());
    EXPECT_EQ(values, constant);
  }
}

}  // namespace
}  // namespace tallowin
