#include "imu/estimator_math.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace tallowin::estmath {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Eigen::Quaterniond ToEigen(const double q[4]) { return {q[0], q[1], q[2], q[3]}; }

// Eigen's own quaternion algebra is the independent reference for ours.
TEST(EstimatorMathTest, QuaternionAlgebraAgreesWithEigenAlsoInPlace) {
  const Eigen::Quaterniond p = Eigen::Quaterniond(0.3, -0.5, 0.7, 0.2).normalized();
  const Eigen::Quaterniond q = Eigen::Quaterniond(-0.6, 0.1, 0.4, -0.8).normalized();
  const double p4[4] = {p.w(), p.x(), p.y(), p.z()};
  double q4[4] = {q.w(), q.x(), q.y(), q.z()};
  const Eigen::Vector3d v(0.9, -2.0, 0.25);

  double pq[4];
  QuaternionMultiply(p4, q4, pq);
  EXPECT_TRUE(ToEigen(pq).coeffs().isApprox((p * q).coeffs(), 1e-15));

  double rotated[3] = {v.x(), v.y(), v.z()};
  QuaternionRotate(p4, rotated, rotated);
  EXPECT_TRUE(Eigen::Vector3d(rotated[0], rotated[1], rotated[2])
                  .isApprox(p.toRotationMatrix() * v, 1e-15));

  double conj[4];
  QuaternionConjugate(p4, conj);
  QuaternionMultiply(p4, conj, conj);
  EXPECT_NEAR(conj[0], 1.0, 1e-15);
  EXPECT_NEAR(Eigen::Vector3d(conj[1], conj[2], conj[3]).norm(), 0.0, 1e-15);

  QuaternionMultiply(p4, q4, q4);  // the output is the second input
  EXPECT_TRUE(ToEigen(q4).coeffs().isApprox((p * q).coeffs(), 1e-15));
}

TEST(EstimatorMathTest, HeadingTurnsAboutReferenceZ) {
  double q[4];
  QuaternionSetIdentity(q);
  QuaternionApplyHeading(q, kPi / 2, q);
  EXPECT_NEAR(q[0], std::cos(kPi / 4), 1e-15);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[2], 0.0);
  EXPECT_NEAR(q[3], std::sin(kPi / 4), 1e-15);
  const double x_axis[3] = {1, 0, 0};
  double turned[3];
  QuaternionRotate(q, x_axis, turned);
  EXPECT_NEAR(turned[0], 0.0, 1e-15);
  EXPECT_NEAR(turned[1], 1.0, 1e-15);
  EXPECT_NEAR(turned[2], 0.0, 1e-15);

  // Applied on the reference side: a tilted body keeps its tilt, only its heading changes.
  const Eigen::Quaterniond tilt(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 0).normalized()));
  double tilted[4] = {tilt.w(), tilt.x(), tilt.y(), tilt.z()};
  QuaternionApplyHeading(tilted, 1.0, tilted);
  const Eigen::Quaterniond expected = Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()) * tilt;
  EXPECT_TRUE(ToEigen(tilted).coeffs().isApprox(expected.coeffs(), 1e-15));
}

TEST(EstimatorMathTest, VectorHelpers) {
  double zero[3] = {0, 0, 0};
  NormalizeVector(zero, 3);
  EXPECT_EQ(zero[0], 0.0);
  double tiny[3] = {1e-17, 0, 0};
  NormalizeVector(tiny, 3);
  EXPECT_EQ(tiny[0], 1e-17);
  double v2[2] = {3, 4};
  EXPECT_EQ(VectorNorm(v2, 2), 5.0);
  NormalizeVector(v2, 2);
  EXPECT_DOUBLE_EQ(v2[0], 0.6);
  EXPECT_DOUBLE_EQ(v2[1], 0.8);

  double clip[4] = {-2, 0.5, 3, kNaN};
  ClipToRange(clip, 4, -1, 1);
  EXPECT_EQ(clip[0], -1.0);
  EXPECT_EQ(clip[1], 0.5);
  EXPECT_EQ(clip[2], 1.0);
  EXPECT_TRUE(std::isnan(clip[3]));
  EXPECT_EQ(Square(-3.0), 9.0);
  EXPECT_TRUE(std::isnan(QuietNaN()));
}

// Norms of vectors whose squares overflow (beyond about 1e154), against the exact values, and
// the turn of an absurd rate: the norm is finite where it exists, the turn a unit quaternion.
TEST(EstimatorMathTest, HugeVectorsHaveTheirNormAndAbsurdRatesTurnByAUnitQuaternion) {
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  const struct {
    double v[3];
    double norm;
  } cases[] = {
      {{3e200, 4e200, 0}, 5e200}, {{-1.3e154, 1.3e154, 1.3e154}, std::sqrt(3.0) * 1.3e154},
      {{max, 0, 0}, max},         {{1e300, -inf, 0}, inf},
      {{1e300, kNaN, 0}, kNaN},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.norm);
    const double norm = VectorNorm(item.v, 3);
    if (std::isnan(item.norm)) {
      EXPECT_TRUE(std::isnan(norm));
    } else {
      EXPECT_DOUBLE_EQ(norm, item.norm);
    }
  }
  double v[3] = {3e200, -4e200, 0};
  NormalizeVector(v, 3);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[1], -0.8);

  for (const double rate : {1.3e154, 1e300, -max}) {
    SCOPED_TRACE(rate);
    double q[4] = {1, 0, 0, 0};
    const double rate_rad_s[3] = {rate, rate, 0};
    IntegrateRate(q, rate_rad_s, 0.01);
    EXPECT_NEAR(ToEigen(q).norm(), 1.0, 1e-12);
  }
}

TEST(EstimatorMathTest, WrapOnceTable) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {{3.5, 3.5 - kTwoPi}, {-3.5, -3.5 + kTwoPi}, {kPi, kPi}, {-kPi, -kPi},
                        {1.0, 1.0},          {7.0, 7.0 - kTwoPi}};
  for (const Case& c : cases) EXPECT_EQ(WrapOnce(c.in), c.out) << c.in;
}

TEST(EstimatorMathTest, GainFromTimeConstant) {
  EXPECT_EQ(GainFromTimeConstant(-1, 0.01), 0.0);
  EXPECT_EQ(GainFromTimeConstant(0, 0.01), 1.0);
  // A first-order correction applied for one time constant leaves 1/e of the error.
  for (const double tau_s : {0.5, 9.0, 20.0}) {
    const double ts_s = 0.01;
    const double k = GainFromTimeConstant(tau_s, ts_s);
    double error = 1.0;
    for (int i = 0; i < std::lround(tau_s / ts_s); ++i) error -= k * error;
    EXPECT_NEAR(error, std::exp(-1.0), 1e-9) << tau_s;
  }
}

// |H(e^{i omega})| of the filter with b and a (a0 = 1).
double Magnitude(const double b[3], const double a[2], double omega) {
  const std::complex<double> z1 = std::polar(1.0, -omega);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((b[0] + b[1] * z1 + b[2] * z2) / (1.0 + a[0] * z1 + a[1] * z2));
}

TEST(EstimatorMathTest, LowPassIsAStableButterworthWithUnitDcGain) {
  struct Case {
    double tau_s, ts_s;
  };
  const Case cases[] = {{3.0, 0.01}, {0.5, 0.01}, {0.05, 0.01}, {20.0, 0.005}, {0.5, 0.125}};
  for (const Case& c : cases) {
    double b[3], a[2];
    LowPassCoefficients(c.tau_s, c.ts_s, b, a);
    EXPECT_NEAR(b[0] + b[1] + b[2], 1 + a[0] + a[1], 1e-15) << c.tau_s;
    // Both poles inside the unit circle (the stability triangle of a second-order section).
    EXPECT_LT(std::abs(a[1]), 1.0);
    EXPECT_LT(std::abs(a[0]), 1.0 + a[1]);
    // Butterworth: -3 dB at the cut-off sqrt(2)/(2 pi tau), falling off beyond it.
    const double omega_c = 2 * kPi * (std::sqrt(2.0) / (2 * kPi) / c.tau_s) * c.ts_s;
    EXPECT_NEAR(Magnitude(b, a, omega_c), 1 / std::sqrt(2.0), 1e-9) << c.tau_s;
    EXPECT_LT(Magnitude(b, a, std::min(2 * omega_c, kPi)), 0.3);
    // Slow filters divide tiny numbers here; 1e-6 is far below any filtering effect.
    EXPECT_NEAR(Magnitude(b, a, 0.0), 1.0, 1e-6);

    double s[2];
    LowPassInitialState(-4.25, b, a, s);
    for (int i = 0; i < 50; ++i) ASSERT_NEAR(LowPassStep(-4.25, b, a, s), -4.25, 1e-10);
  }
}

// No Butterworth low-pass exists for these; the signal passes unsmoothed.
TEST(EstimatorMathTest, LowPassWithoutValidTimeConstantPassesThrough) {
  const double nyquist_tau_s = 2 * 0.22507907903927654 * 0.01;  // cut-off at 50 Hz for 100 Hz
  struct Case {
    double tau_s, ts_s;
  };
  const Case cases[] = {{0.0, 0.01},
                        {-1.0, 0.01},
                        {2.0, 0.0},
                        {2.0, -0.01},
                        {kNaN, 0.01},
                        {2.0, kNaN},
                        {0.9 * nyquist_tau_s, 0.01},
                        {0.001, 0.01}};
  const std::vector<double> input = {1.0, -2.0, 7.5, 0.25, 3.0, -1.0};
  for (const Case& c : cases) {
    double b[3], a[2];
    LowPassCoefficients(c.tau_s, c.ts_s, b, a);
    EXPECT_EQ(b[0], 1.0) << c.tau_s << " " << c.ts_s;
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(b[2], 0.0);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
    double state[4] = {kNaN, kNaN, kNaN, kNaN};
    for (const double x : input) {
      const double sample[2] = {x, -x};
      double out[2];
      LowPassVector(sample, 2, c.tau_s, c.ts_s, b, a, state, out);
      if (c.tau_s <= 0) {  // the start-up ends at once only for a non-positive time constant
        EXPECT_EQ(out[0], x);
        EXPECT_EQ(out[1], -x);
      }
    }
  }
  // Just below the Nyquist limit the filter is still a real, stable low-pass.
  double b[3], a[2];
  LowPassCoefficients(1.1 * nyquist_tau_s, 0.01, b, a);
  EXPECT_LT(b[0], 1.0);
  EXPECT_LT(std::abs(a[1]), 1.0);
  EXPECT_LT(std::abs(a[0]), 1.0 + a[1]);
}

TEST(EstimatorMathTest, LowPassVectorStartsWithRunningMeans) {
  const double tau_s = 0.5, ts_s = 0.125;  // the start-up spans four samples
  double b[3], a[2];
  LowPassCoefficients(tau_s, ts_s, b, a);
  double state[6] = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  const double inputs[4][3] = {{1, 10, -1}, {2, 20, -1}, {3, 30, -1}, {4, 40, -1}};
  const double means[4][3] = {{1, 10, -1}, {1.5, 15, -1}, {2, 20, -1}, {2.5, 25, -1}};
  for (int k = 0; k < 4; ++k) {
    double out[3] = {inputs[k][0], inputs[k][1], inputs[k][2]};
    LowPassVector(out, 3, tau_s, ts_s, b, a, state, out);  // in place
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], means[k][i]) << k << " " << i;
    EXPECT_EQ(std::isnan(state[0]), k < 3) << k;
  }
  // The filter continues from the steady state of the last mean: that mean holds, no jump.
  for (int k = 0; k < 20; ++k) {
    double out[3] = {2.5, 25, -1};
    LowPassVector(out, 3, tau_s, ts_s, b, a, state, out);
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(out[i], means[3][i], 1e-12);
  }
  // ... and from then on it filters: a step moves the output only part of the way.
  double out[3] = {100, 100, 100};
  LowPassVector(out, 3, tau_s, ts_s, b, a, state, out);
  EXPECT_GT(out[0], 2.5);
  EXPECT_LT(out[0], 50.0);

  // A sample time of at least tau ends the start-up on the first sample, whose output it is.
  double short_state[4] = {kNaN, kNaN, kNaN, kNaN};
  const double first[2] = {5, -6};
  double first_out[2];
  LowPassVector(first, 2, 0.1, 0.125, b, a, short_state, first_out);
  EXPECT_EQ(first_out[0], 5.0);
  EXPECT_EQ(first_out[1], -6.0);
  EXPECT_FALSE(std::isnan(short_state[0]));
}

// Largest distance of the outputs from `level` while a settled filter keeps seeing `level`
// after its time constant changes from 3 s to 1 s, with or without adapting its state.
double LargestJumpAfterSwitch(bool adapt, double level) {
  const double ts_s = 0.01;
  double b_old[3], a_old[2], b_new[3], a_new[2];
  LowPassCoefficients(3.0, ts_s, b_old, a_old);
  LowPassCoefficients(1.0, ts_s, b_new, a_new);
  double state[4] = {kNaN, kNaN, kNaN, kNaN};
  double y[2];
  const double x[2] = {level, -level};
  for (int k = 0; k < 400; ++k) LowPassVector(x, 2, 3.0, ts_s, b_old, a_old, state, y);
  if (adapt) AdaptLowPassState(y, 2, b_old, a_old, b_new, a_new, state);
  double largest = 0.0;
  for (int k = 0; k < 300; ++k) {
    LowPassVector(x, 2, 1.0, ts_s, b_new, a_new, state, y);
    largest = std::max({largest, std::abs(y[0] - level), std::abs(y[1] + level)});
  }
  return largest;
}

TEST(EstimatorMathTest, AdaptLowPassStateKeepsTheOutputSteady) {
  double b[3], a[2];
  LowPassCoefficients(3.0, 0.01, b, a);
  double starting[4] = {kNaN, kNaN, kNaN, kNaN};
  const double last[2] = {1.0, 2.0};
  AdaptLowPassState(last, 2, b, a, b, a, starting);  // start-up: nothing to adapt
  for (const double s : starting) EXPECT_TRUE(std::isnan(s));

  const double level = 9.81;
  const double without = LargestJumpAfterSwitch(false, level);
  const double with = LargestJumpAfterSwitch(true, level);
  // Unadapted, the old state drags the output far off (tens of per cent); adapted, a small
  // transient of the slow pole remains.
  EXPECT_GT(without, 0.1 * level);
  EXPECT_LT(with, 0.01 * without);
}

TEST(EstimatorMathTest, Matrix3InverseTable) {
  struct Case {
    double m[9];
    bool invertible;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, false},     {{2, 0, 0, 0, 2, 0, 0, 0, 2}, true},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1e-17}, false},  // det = 1e-17
      {{1, 0, 0, 0, 1, 0, 0, 0, 1e-15}, true},   // near singular, still above eps
      {{1, 2, 3, 2, 4, 6, 0, 1, 1}, false},      // rows dependent
      {{4, -2, 1, 3, 6, -4, 2, 1, 8}, true},
  };
  for (const Case& c : cases) {
    double inverse[9];
    EXPECT_EQ(Matrix3Inverse(c.m, inverse), c.invertible) << c.m[8];
    const Eigen::Matrix3d M = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(c.m);
    const Eigen::Matrix3d M_inv = Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(inverse);
    if (c.invertible) {
      EXPECT_TRUE((M * M_inv).isApprox(Eigen::Matrix3d::Identity(), 1e-12)) << c.m[8];
    } else {
      EXPECT_TRUE(M_inv.isZero(0.0));
    }
  }
  double in_place[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  EXPECT_TRUE(Matrix3Inverse(in_place, in_place));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(in_place[k], k % 4 == 0 ? 0.5 : 0.0);
}

TEST(EstimatorMathTest, Matrix3ProductsAgreeWithEigenAlsoInPlace) {
  using RowMajor = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
  const double a[9] = {1, 2, 3, -4, 5, 6, 7, -8, 9};
  const double b[9] = {0.5, -1, 2, 3, 0.25, -2, 1, 1, 1};
  const RowMajor A = Eigen::Map<const RowMajor>(a), B = Eigen::Map<const RowMajor>(b);
  struct Case {
    void (*product)(const double*, const double*, double*);
    RowMajor expected;
  };
  const Case cases[] = {{Matrix3Multiply, A * B},
                        {Matrix3MultiplyTransposedFirst, A.transpose() * B},
                        {Matrix3MultiplyTransposedSecond, A * B.transpose()}};
  for (const Case& c : cases) {
    double out[9];
    c.product(a, b, out);
    EXPECT_TRUE(Eigen::Map<RowMajor>(out).isApprox(c.expected, 1e-15));
    double first_in_place[9], second_in_place[9];
    std::copy(a, a + 9, first_in_place);
    std::copy(b, b + 9, second_in_place);
    c.product(first_in_place, b, first_in_place);
    c.product(a, second_in_place, second_in_place);
    EXPECT_TRUE(Eigen::Map<RowMajor>(first_in_place).isApprox(c.expected, 1e-15));
    EXPECT_TRUE(Eigen::Map<RowMajor>(second_in_place).isApprox(c.expected, 1e-15));
  }
  double scaled[9];
  Matrix3SetScaledIdentity(3.0, scaled);
  EXPECT_TRUE(Eigen::Map<RowMajor>(scaled).isApprox(3.0 * RowMajor::Identity(), 0.0));
}

// The scale-relative inverse inverts what is well conditioned at any scale, where the plain one
// sees only a small determinant, and still refuses what is singular at any scale.
TEST(EstimatorMathTest, Matrix3InverseScaledTable) {
  using RowMajor = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    RowMajor m;
    bool invertible;
  } cases[] = {
      {"tiny identity (det 1e-21)", 1e-7 * RowMajor::Identity(), true},
      {"huge well-conditioned", 1e12 * (RowMajor() << 2, 1, 0, 1, 3, 1, 0, 1, 4).finished(), true},
      {"tiny rank 2", 1e-7 * (RowMajor() << 1, 2, 3, 2, 4, 6, 1, 0, 1).finished(), false},
      {"zero", RowMajor::Zero(), false},
      {"not finite", (RowMajor() << inf, 0, 0, 0, 1, 0, 0, 0, 1).finished(), false},
      {"NaN on the diagonal", (RowMajor() << 1, 0, 0, 0, 1, 0, 0, 0, kNaN).finished(), false},
      {"NaN off the diagonal", (RowMajor() << 2, 0, 0, kNaN, 2, 0, 0, 0, 2).finished(), false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    double out[9];
    EXPECT_EQ(Matrix3InverseScaled(item.m.data(), out), item.invertible);
    const RowMajor inverse = Eigen::Map<RowMajor>(out);
    if (item.invertible) {
      EXPECT_TRUE((item.m * inverse).isApprox(RowMajor::Identity(), 1e-12));
    } else {
      EXPECT_TRUE(inverse.isZero(0.0));
    }
  }
  double in_place[9] = {4e-8, 0, 0, 0, 4e-8, 0, 0, 0, 4e-8};
  EXPECT_TRUE(Matrix3InverseScaled(in_place, in_place));
  EXPECT_DOUBLE_EQ(in_place[0], 2.5e7);
}

TEST(EstimatorMathTest, Matrix3VectorProductAndRowSum) {
  const double m[9] = {1, -2, 3, -4, 5, 6, 7, 8, -9};
  double v[3] = {0.5, -1, 2};
  Matrix3MultiplyVector(m, v, v);
  EXPECT_EQ(v[0], 0.5 + 2 + 6);
  EXPECT_EQ(v[1], -2 - 5 + 12);
  EXPECT_EQ(v[2], 3.5 - 8 - 18);
  EXPECT_EQ(Matrix3MaxAbsRowSum(m), 24.0);
}

}  // namespace
}  // namespace tallowin::estmath
