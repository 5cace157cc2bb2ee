// The full estimator against the truth of the shared scenario (imu/tests/estimator_scenario.h).
//
// Where the bounds come from:
// - rest: the accelerometer test must pass for rest_min_time = 1.5 s of samples;
// - bias after 10 s still: the rest update averages the low-passed rate over a few hundred
//   samples of 0.1 deg/s noise, an error of some 0.01 deg/s; 0.05 deg/s per axis leaves room and
//   still catches a wrong sign, frame or unit (the bias is 0.3 to 0.5 deg/s per axis);
// - 6D heading over 60 s: the uncorrected vertical bias would turn it by 0.4 * 60 = 24 deg; 2 deg
//   allows a residual of 0.033 deg/s;
// - inclination in motion: a horizontal bias b lags the inclination by b * accel_time_constant
//   (1.5 deg for 0.5 deg/s at 3 s); with the bias learnt, well below 2 deg;
// - disturbance: a 30 % norm step crosses the 10 % tolerance through the 0.05 s norm low-pass in
//   a few samples; 0.2 s is four time constants. With the correction off, the 9D heading only
//   follows the gyroscope, which with the bias learnt drifts far less than 2 deg in 15 s, while
//   following the disturbed field would turn it by up to 40 deg.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "imu/basic_orientation_estimator.h"
#include "imu/orientation_estimator.h"
#include "imu/tests/estimator_scenario.h"

namespace tallowin {
namespace {

using imu_test::FromWxyz;
using imu_test::HeadingErrorDeg;
using imu_test::ImuStream;
using imu_test::InclinationErrorDeg;
using imu_test::kScenarioTs;

struct ScenarioOutputs {
  ImuStream stream;
  std::vector<double> q6, q9, bias;
  std::vector<std::uint8_t> rest, disturbed;

  std::size_t size() const { return stream.samples.size(); }
  double t(std::size_t i) const { return stream.samples[i].t_s; }
  double Inclination6DDeg(std::size_t i) const {
    return InclinationErrorDeg(FromWxyz(&q6[4 * i]), stream.samples[i].q_W_S_true);
  }
  double Heading6DDeg(std::size_t i) const {
    return HeadingErrorDeg(FromWxyz(&q6[4 * i]), stream.samples[i].q_W_S_true);
  }
  double Heading9DDeg(std::size_t i) const {
    return HeadingErrorDeg(FromWxyz(&q9[4 * i]), stream.samples[i].q_W_S_true);
  }
  std::size_t IndexAt(double t_s) const {
    return static_cast<std::size_t>(std::lround(t_s / kScenarioTs)) - 1;
  }
};

const ScenarioOutputs& ScenarioRun() {
  static const ScenarioOutputs run = [] {
    ScenarioOutputs r;
    r.stream = imu_test::ScenarioStream();
    const imu_test::ImuStreamArrays arrays = imu_test::ToArrays(r.stream.samples);
    const std::size_t n = r.size();
    r.q6.resize(4 * n);
    r.q9.resize(4 * n);
    r.bias.resize(3 * n);
    r.rest.resize(n);
    r.disturbed.resize(n);
    OrientationEstimator estimator(kScenarioTs);
    estimator.UpdateBatch(arrays.gyro.data(), arrays.accel.data(), arrays.mag.data(), n,
                          r.q6.data(), r.q9.data(), nullptr, r.bias.data(), nullptr, r.rest.data(),
                          r.disturbed.data());
    return r;
  }();
  return run;
}

TEST(OrientationEstimatorPhysics, RestIsDeclaredOnceStillForTheMinimumRestTime) {
  const ScenarioOutputs& run = ScenarioRun();
  std::size_t first_rest = run.size();
  for (std::size_t i = 0; i < run.size() && first_rest == run.size(); ++i) {
    if (run.rest[i]) first_rest = i;
  }
  ASSERT_LT(first_rest, run.size());
  EXPECT_NEAR(run.t(first_rest), 1.5, kScenarioTs / 2);

  for (const imu_test::ScenarioSegment& segment : imu_test::ScenarioSegments()) {
    SCOPED_TRACE(segment.name);
    const bool moving = segment.rate_rad_s.norm() > 0.0;
    // A turn ends rest within a sample; stillness brings it back after the rest low-passes have
    // forgotten the motion and the minimum rest time has passed.
    bool rest_seen = false;
    for (std::size_t i = run.IndexAt(segment.start_s) + 2; i < run.IndexAt(segment.end_s); ++i) {
      if (moving) {
        ASSERT_FALSE(run.rest[i]) << "t = " << run.t(i);
      }
      if (run.rest[i] && !rest_seen) {
        rest_seen = true;
        EXPECT_GE(run.t(i) - segment.start_s, 1.5);
      }
    }
    EXPECT_EQ(rest_seen, !moving);
  }
}

TEST(OrientationEstimatorPhysics, BiasIsLearntWithinFiveHundredthsOfADegreePerSecondAfter10sStill) {
  const ScenarioOutputs& run = ScenarioRun();
  const Eigen::Vector3d bias_true = imu_test::ScenarioOptions().gyro_bias_rad_s;
  const std::size_t i = run.IndexAt(10.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(run.bias[3 * i + k] / kDegToRad, bias_true[k] / kDegToRad, 0.05) << "axis " << k;
  }
}

TEST(OrientationEstimatorPhysics, SixDHeadingDriftsLessThan2DegreesIn60s) {
  const ScenarioOutputs& run = ScenarioRun();
  const std::size_t start = run.IndexAt(10.0);
  const double heading_start = run.Heading6DDeg(start);
  double worst = 0.0;
  for (std::size_t i = start; i <= run.IndexAt(70.0); ++i) {
    worst = std::max(worst, std::fabs(run.Heading6DDeg(i) - heading_start));
  }
  EXPECT_LT(worst, 2.0);
}

TEST(OrientationEstimatorPhysics, InclinationStaysWithin2DegreesWhileTumbling) {
  const ScenarioOutputs& run = ScenarioRun();
  const imu_test::ScenarioSegment& tumble = imu_test::ScenarioSegments()[1];
  double worst = 0.0;
  for (std::size_t i = run.IndexAt(tumble.start_s); i <= run.IndexAt(tumble.end_s); ++i) {
    worst = std::max(worst, run.Inclination6DDeg(i));
  }
  EXPECT_LT(worst, 2.0);
}

TEST(OrientationEstimatorPhysics, DisturbanceIsFlaggedAtOnceAndTheHeadingHeldThroughIt) {
  const ScenarioOutputs& run = ScenarioRun();
  const std::size_t onset = run.IndexAt(imu_test::kDisturbanceStart_s);
  ASSERT_FALSE(run.disturbed[onset - 1]) << "the reference is learnt before the disturbance";
  std::size_t flagged = onset;
  while (flagged < run.size() && !run.disturbed[flagged]) ++flagged;
  EXPECT_LE(run.t(flagged) - run.t(onset), 0.2);

  double worst = 0.0;
  for (std::size_t i = onset; i <= run.IndexAt(imu_test::kDisturbanceEnd_s + 1.0); ++i) {
    worst = std::max(worst, std::fabs(run.Heading9DDeg(i)));
  }
  EXPECT_LT(worst, 2.0);
  // The undisturbed field clears the flag after the settle time.
  EXPECT_FALSE(run.disturbed[run.IndexAt(imu_test::kDisturbanceEnd_s + 1.0)]);
}

// Without rest detection, bias estimation and disturbance rejection nothing is left but the
// basic estimator's integration and corrections.
TEST(OrientationEstimatorPhysics, WithItsAdditionsOffItIsTheBasicEstimator) {
  const ScenarioOutputs& run = ScenarioRun();
  const imu_test::ImuStreamArrays arrays = imu_test::ToArrays(run.stream.samples);
  const std::size_t n = run.size();
  OrientationEstimatorParams params;
  params.rest_bias_estimation = false;
  params.motion_bias_estimation = false;
  params.mag_disturbance_rejection = false;
  OrientationEstimator full(params, kScenarioTs);
  BasicOrientationEstimator basic(kScenarioTs);
  std::vector<double> q9_full(4 * n), q9_basic(4 * n);
  full.UpdateBatch(arrays.gyro.data(), arrays.accel.data(), arrays.mag.data(), n, nullptr,
                   q9_full.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  basic.UpdateBatch(arrays.gyro.data(), arrays.accel.data(), arrays.mag.data(), n, nullptr,
                    q9_basic.data(), nullptr);
  double worst_rad = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    worst_rad =
        std::max(worst_rad, FromWxyz(&q9_full[4 * i]).angularDistance(FromWxyz(&q9_basic[4 * i])));
  }
  EXPECT_LT(worst_rad, 1e-12);
  // And the uncorrected gyroscope bias shows: the heading lags by bias * time constant.
  EXPECT_GT(std::fabs(HeadingErrorDeg(FromWxyz(&q9_full[4 * (n - 1)]),
                                      run.stream.samples[n - 1].q_W_S_true)),
            1.0);
}

}  // namespace
}  // namespace tallowin
