#include "geometry/fitting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

// A failed allocation is a result that the fitter reports; AddressSanitizer would otherwise end
// the process on it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#endif

namespace tallowin {
namespace {

TEST(FitPolynomial, RecoversTheCoefficientsOfExactData) {
  const std::vector<double> x = {0, 1, 2};
  const std::vector<double> y = {1, 3, 5};
  Eigen::VectorXd c;
  ASSERT_TRUE(FitPolynomial(x, y, 2, c));
  EXPECT_TRUE(c.isApprox(Eigen::Vector2d(1, 2), 1e-12)) << c.transpose();
  ASSERT_TRUE(FitPolynomial(x, y, 3, c));
  EXPECT_LT((c - Eigen::Vector3d(1, 2, 0)).norm(), 1e-12) << c.transpose();

  // A cubic through more points than coefficients, with negative x.
  std::vector<double> xs, ys;
  for (double xi = -2.0; xi <= 3.0; xi += 0.5) {
    xs.push_back(xi);
    ys.push_back(0.5 - xi + 0.25 * xi * xi - 0.125 * xi * xi * xi);
  }
  ASSERT_TRUE(FitPolynomial(xs, ys, 4, c));
  EXPECT_LT((c - Eigen::Vector4d(0.5, -1, 0.25, -0.125)).norm(), 1e-12) << c.transpose();
}

TEST(FitPolynomial, LeastSquaresAndRankDeficientData) {
  // One x value only: the best constant-plus-slope fit passes through the mean of y there, and
  // the coefficient of the column beyond the rank is 0.
  Eigen::VectorXd c;
  ASSERT_TRUE(FitPolynomial({1, 1, 1}, {2, 3, 4}, 2, c));
  ASSERT_EQ(c.size(), 2);
  EXPECT_NEAR(c(0) + c(1), 3.0, 1e-12);
  EXPECT_TRUE(c(0) == 0.0 || c(1) == 0.0) << c.transpose();

  // No data at all: rank 0, every coefficient 0.
  ASSERT_TRUE(FitPolynomial({}, {}, 2, c));
  EXPECT_EQ(c, Eigen::Vector2d::Zero());

  // A line through symmetric scatter: least squares gives the mean line exactly.
  ASSERT_TRUE(FitPolynomial({-1, -1, 1, 1}, {0, 2, 4, 6}, 2, c));
  EXPECT_LT((c - Eigen::Vector2d(3, 2)).norm(), 1e-12) << c.transpose();
}

TEST(FitPolynomial, RefusesMismatchedCountsAndNoCoefficients) {
  const Eigen::VectorXd before = Eigen::Vector3d(7, 8, 9);
  Eigen::VectorXd c = before;
  EXPECT_FALSE(FitPolynomial({0, 1, 2}, {1, 3}, 2, c));
  EXPECT_EQ(c, before);
  EXPECT_FALSE(FitPolynomial({0, 1, 2}, {1, 3, 5}, 0, c));
  EXPECT_FALSE(FitPolynomial({0, 1, 2}, {1, 3, 5}, -3, c));
  EXPECT_EQ(c, before);
}

// Exact data of a low degree, many more coefficients than the data need, and powers whose
// magnitudes differ by up to 10^19 (the first two cases) or more: the fit must still pass
// through every point, with the true coefficients.
TEST(FitPolynomial, FitsExactLowDegreeDataWhateverTheSpreadOfThePowers) {
  const struct {
    double lo, hi;
    int k;
    std::vector<double> truth;  // constant term first
  } cases[] = {
      {0, 10, 20, {1, 1}},     {0, 100, 10, {1, 1}},  {-1, 1, 30, {2, -3, 1}},
      {-5, 5, 40, {2, -3, 1}}, {1e3, 1e4, 6, {1, 1}}, {0, 1000, 8, {1, -2, 0.5, -0.25}},
  };
  for (const auto& c : cases) {
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i) {
      const double xi = c.lo + (c.hi - c.lo) * i / 199;
      double yi = 0.0;
      for (std::size_t j = c.truth.size(); j-- > 0;) yi = yi * xi + c.truth[j];  // Horner
      x.push_back(xi);
      y.push_back(yi);
    }
    const double y_scale = std::max(std::abs(y.front()), std::abs(y.back()));
    Eigen::VectorXd fit;
    ASSERT_TRUE(FitPolynomial(x, y, c.k, fit)) << c.lo << " " << c.hi << " k " << c.k;
    ASSERT_EQ(fit.size(), c.k);
    double largest_residual = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      double fitted = 0.0;
      for (int j = c.k; j-- > 0;) fitted = fitted * x[i] + fit(j);
      largest_residual = std::max(largest_residual, std::abs(fitted - y[i]));
    }
    EXPECT_LT(largest_residual, 1e-12 * y_scale) << c.lo << " " << c.hi << " k " << c.k;
    // The spare coefficients take up rounding between them; the true ones stand.
    for (std::size_t j = 0; j < c.truth.size(); ++j) {
      EXPECT_NEAR(fit(j), c.truth[j], 1e-6) << c.lo << " " << c.hi << " k " << c.k << " c" << j;
    }
  }
}

TEST(FitPolynomial, RefusesNonFiniteDataAndMatricesBeyondMemory) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::vector<double> x, y;
    int k;
  } cases[] = {
      {"NaN x", {0, kNaN, 2}, {1, 3, 5}, 2},
      {"infinite x", {0, 1, -kInf}, {1, 3, 5}, 2},
      {"NaN y", {0, 1, 2}, {1, kNaN, 5}, 2},
      {"infinite y", {0, 1, 2}, {kInf, 3, 5}, 1},
      {"power beyond the double range", {0, 1, 1e200}, {1, 3, 5}, 3},
      {"matrix beyond memory", std::vector<double>(200, 1.0), std::vector<double>(200, 2.0),
       100'000'000},
      {"matrix beyond the address range", std::vector<double>(200, 1.0),
       std::vector<double>(200, 2.0), INT_MAX},
  };
  for (const auto& c : cases) {
    const Eigen::VectorXd before = Eigen::Vector3d(7, 8, 9);
    Eigen::VectorXd fit = before;
    EXPECT_FALSE(FitPolynomial(c.x, c.y, c.k, fit)) << c.what;
    EXPECT_EQ(fit, before) << c.what;
  }
}

TEST(RansacIterationLimit, FollowsTheInlierShare) {
  const struct {
    int inliers, points, limit;
  } cases[] = {
      {5, 10, 25},
      {8, 10, 7},
      {50, 100, 25},
      {2, 20, 688},
      {10, 10, 0},
      // Beyond the int range, and so small a share that 1 - w^2 rounds to 1.
      {2, 100000, INT_MAX},
      {1, 1 << 30, INT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RansacIterationLimit(c.inliers, c.points), c.limit)
        << c.inliers << " of " << c.points;
  }
}

// The unit normal of a line A x + B y + C = 0 and the signed distance of a point from it.
double Distance(const Eigen::Vector3d& line, double x, double y) {
  return (line(0) * x + line(1) * y + line(2)) / std::hypot(line(0), line(1));
}

TEST(FitLineRansac, ExactLineIsThePairThroughTwoOfItsPoints) {
  std::vector<double> x, y;
  for (int i = 0; i < 10; ++i) {
    x.push_back(i);
    y.push_back(2 * i + 1);
  }
  for (std::uint32_t seed : {1u, 2u, 3u, 42u, 4000000000u}) {
    Eigen::Vector3d line;
    ASSERT_TRUE(FitLineRansac(x, y, 0.01, line, seed));
    // (2, -1, 1) scaled by x_c - x_b, a non-zero integer.
    const double scale = line(0) / 2.0;
    EXPECT_EQ(scale, std::round(scale)) << line.transpose();
    EXPECT_NE(scale, 0.0);
    EXPECT_EQ(line, scale * Eigen::Vector3d(2, -1, 1)) << line.transpose();
  }
  Eigen::Vector3d line;
  EXPECT_TRUE(FitLineRansac(x, y, 0.01, line));  // from the system's random source
  EXPECT_LT(std::abs(Distance(line, 4.5, 10)), 1e-12);
}

TEST(FitLineRansac, FindsTheLineAmongThirtyPercentOutliers) {
  // 70 points near y = 0.5 x - 2 (noise within +-0.05) and 30 points at least 1.5 away from it.
  const double slope = 0.5, intercept = -2.0, threshold = 0.2;
  std::mt19937 data_engine(7);
  std::uniform_real_distribution<double> noise(-0.05, 0.05), offset(1.5, 5.0);
  std::vector<double> x, y;
  std::vector<bool> inlier;
  for (int i = 0; i < 100; ++i) {
    const double xi = 0.2 * i;
    const bool on_line = i % 10 >= 3;
    const double off = on_line ? noise(data_engine) : (i % 2 ? 1 : -1) * offset(data_engine);
    x.push_back(xi);
    y.push_back(slope * xi + intercept + off);
    inlier.push_back(on_line);
  }
  const Eigen::Vector2d true_direction = Eigen::Vector2d(1, slope).normalized();

  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    Eigen::Vector3d line;
    ASSERT_TRUE(FitLineRansac(x, y, threshold, line, seed)) << "seed " << seed;
    // The line's direction (B, -A) within 2 degrees of the true one.
    const Eigen::Vector2d direction = Eigen::Vector2d(line(1), -line(0)).normalized();
    EXPECT_LT(std::acos(std::min(1.0, std::abs(direction.dot(true_direction)))), 2.0 * M_PI / 180.0)
        << "seed " << seed << ": " << line.transpose();
    // Every point the kept line counts as an inlier is one, and most of the inliers are counted.
    int counted = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      if (std::abs(Distance(line, x[j], y[j])) < threshold) {
        EXPECT_TRUE(inlier[j]) << "seed " << seed << ": outlier " << j << " counted";
        ++counted;
      }
    }
    EXPECT_GE(counted, 60) << "seed " << seed;
  }
}

TEST(FitLineRansac, RefusesWhatHoldsNoLine) {
  const Eigen::Vector3d before(7, 8, 9);
  const struct {
    const char* what;
    std::vector<double> x, y;
    double threshold;
  } cases[] = {
      {"one point", {1}, {2}, 1.0},
      {"no points", {}, {}, 1.0},
      {"mismatched counts", {0, 1, 2}, {0, 1}, 1.0},
      {"zero threshold", {0, 1, 2}, {0, 1, 2}, 0.0},
      {"negative threshold", {0, 1, 2}, {0, 1, 2}, -1.0},
      {"all points equal", {3, 3, 3, 3}, {1, 1, 1, 1}, 1.0},
  };
  for (const auto& c : cases) {
    Eigen::Vector3d line = before;
    EXPECT_FALSE(FitLineRansac(c.x, c.y, c.threshold, line, 5)) << c.what;
    EXPECT_EQ(line, before) << c.what;
  }
}

TEST(SolvePolynomialBisection, MeetsTheToleranceOrRunsOut) {
  double x = -1;
  EXPECT_TRUE(SolvePolynomialBisection({1}, 0.25, 0, 1, x));  // f(x) = x
  EXPECT_EQ(x, 0.25);
  EXPECT_TRUE(SolvePolynomialBisection({0, 1}, 2, 0, 2, x));  // f(x) = x^2
  EXPECT_EQ(x, 1.4140625);
  EXPECT_TRUE(SolvePolynomialBisection({1, 0, 1}, 10, 0, 3, x));  // f(x) = x + x^3 = 10 at 2
  EXPECT_NEAR(x, 2.0, 0.001 / 13);                                // |f'| = 13 there

  // Target beyond f(hi): the search runs to the top of the interval and gives up.
  EXPECT_FALSE(SolvePolynomialBisection({0, 1}, 10, 0, 2, x));
  EXPECT_LT(x, 2.0);
  EXPECT_GT(x, 2.0 - 1e-12);
}

TEST(SolvePolynomialNewton, ConvergesOrRestoresTheStart) {
  double x = 1;
  EXPECT_TRUE(SolvePolynomialNewton({0, 1}, 4, x, 20, 1e-9));  // x^2 = 4
  EXPECT_NEAR(x, 2.0, 1e-9);
  x = -1;
  EXPECT_TRUE(SolvePolynomialNewton({1, 0, 1}, 10, x, 50, 1e-12));  // x + x^3 = 10
  EXPECT_NEAR(x, 2.0, 1e-12);

  const struct {
    const char* what;
    double start;
    int iterations;
  } failures[] = {
      {"zero derivative at the start", 0.0, 20},
      {"no iterations", 1.0, 0},
      {"negative iterations", 1.0, -5},
      {"too few iterations", 100.0, 3},
  };
  for (const auto& f : failures) {
    x = f.start;
    EXPECT_FALSE(SolvePolynomialNewton({0, 1}, 4, x, f.iterations, 1e-9)) << f.what;
    EXPECT_EQ(x, f.start) << f.what;
  }
}

// Once a value is not finite, no later iterate can meet the tolerance: the solver must give up
// there rather than run through every iteration. With INT_MAX iterations a solver that does not
// would run for many seconds; the alarm ends it, failing the case instead of stalling the run.
TEST(SolvePolynomialNewtonDeathTest, StopsAtTheFirstValueThatIsNotFinite) {
  testing::GTEST_FLAG(death_test_style) = "fast";
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<double> c;
    double start;
  } cases[] = {
      {"NaN start", {0, 1}, kNaN},
      {"zero derivative at the start", {0, 1}, 0.0},
      {"f beyond the double range", {0, 1}, 1e200},
      {"f' beyond the double range with f finite", {1e308, 1e308}, 0.5},
      {"NaN coefficient", {kNaN, 1}, 1.0},
  };
  EXPECT_EXIT(
      {
        alarm(20);
        for (const auto& c : cases) {
          double x = c.start;
          const bool solved = SolvePolynomialNewton(c.c, 4, x, INT_MAX, 1e-9);
          if (solved || !(x == c.start || (std::isnan(x) && std::isnan(c.start)))) {
            std::cerr << "wrong result: " << c.what << std::endl;
            std::exit(1);
          }
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallowin
