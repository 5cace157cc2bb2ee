#include "geometry/fitting.h"

#include <Eigen/QR>
#include <climits>
#include <cmath>
#include <new>
#include <random>
#include <utility>

namespace tallowin {
namespace {

// Point counts are taken as 32-bit integers.
bool FitsInt(std::size_t count) { return count <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

bool FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int k,
                   Eigen::VectorXd& coefficients) {
  if (x.size() != y.size() || k < 1 || !FitsInt(x.size())) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
  }
  const int n = static_cast<int>(x.size());
  try {
    // Vandermonde rows, powers by repeated multiplication.
    Eigen::MatrixXd A(n, k);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
      A(i, 0) = 1.0;
      for (int j = 1; j < k; ++j) A(i, j) = x[i] * A(i, j - 1);
      b(i) = y[i];
    }
    // The columns' magnitudes grow like |x|^j, by up to hundreds of orders between the first
    // and the last; the rank-revealing QR would count the small ones as dependent and drop
    // them. Each column is brought to a largest entry in [0.5, 1) by a power of two, which is
    // exact both ways.
    Eigen::VectorXi exponents(k);
    for (int j = 0; j < k; ++j) {
      const double largest = n > 0 ? A.col(j).cwiseAbs().maxCoeff() : 0.0;
      if (!std::isfinite(largest)) return false;  // a power beyond the double range
      std::frexp(largest, &exponents(j));
      A.col(j) *= std::ldexp(1.0, -exponents(j));
    }
    Eigen::VectorXd c = Eigen::ColPivHouseholderQR<Eigen::MatrixXd>(A).solve(b);
    for (int j = 0; j < k; ++j) c(j) = std::ldexp(c(j), -exponents(j));
    coefficients = std::move(c);
  } catch (const std::bad_alloc&) {
    return false;  // a k whose matrix does not fit in memory
  }
  return true;
}

int RansacIterationLimit(int inlier_count, int point_count) {
  const double w = static_cast<double>(inlier_count) / point_count;
  const double limit = std::ceil(std::log(1.0 - 0.999) / std::log(1.0 - w * w));
  // A tiny w rounds 1 - w^2 to 1 and the quotient to -inf: it needs the most iterations of all.
  if (!(limit >= 0.0) || limit >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(limit);
}

bool FitLineRansac(const std::vector<double>& x, const std::vector<double>& y, double threshold,
                   Eigen::Vector3d& line) {
  std::random_device random_source;
  return FitLineRansac(x, y, threshold, line, static_cast<std::uint32_t>(random_source()));
}

bool FitLineRansac(const std::vector<double>& x, const std::vector<double>& y, double threshold,
                   Eigen::Vector3d& line, std::uint32_t seed) {
  if (x.size() != y.size() || x.size() < 2 || !FitsInt(x.size())) return false;
  const int n = static_cast<int>(x.size());
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> pick(0, n - 1);

  int best = 0;
  int limit = 500;
  Eigen::Vector3d kept;
  for (int i = 1;; ++i) {
    const int b = pick(engine);
    int c = pick(engine);
    while (c == b) c = pick(engine);
    // The line through points b and c.
    const double A = y[c] - y[b];
    const double B = x[b] - x[c];
    const double C = -A * x[b] - B * y[b];
    // Coincident points give 0 * inf = NaN distances, which count for nothing.
    const double inverse_norm = 1.0 / std::hypot(A, B);
    int count = 0;
    for (int j = 0; j < n; ++j) {
      if (threshold > std::abs(A * x[j] + B * y[j] + C) * inverse_norm) ++count;
    }
    if (count > best) {
      best = count;
      kept = Eigen::Vector3d(A, B, C);
      limit = RansacIterationLimit(count, n);
    }
    if (i >= limit) break;
  }
  if (best == 0) return false;
  line = kept;
  return true;
}

bool SolvePolynomialBisection(const std::vector<double>& c, double target, double lo, double hi,
                              double& x) {
  for (int iteration = 0; iteration < 50; ++iteration) {
    const double mid = (hi + lo) * 0.5;
    x = mid;
    double f = 0.0;
    double power = 1.0;
    for (const double c_j : c) {
      power *= mid;
      f += c_j * power;
    }
    if (std::abs(f - target) < 0.001) return true;
    if (target > f) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return false;
}

bool SolvePolynomialNewton(const std::vector<double>& c, double target, double& x, int iterations,
                           double tolerance) {
  const double x0 = x;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    double f = 0.0;
    double f_prime = 0.0;
    double power = 1.0;  // x^j
    for (std::size_t j = 0; j < c.size(); ++j) {
      f_prime += static_cast<double>(j + 1) * c[j] * power;
      power *= x;
      f += c[j] * power;
    }
    if (tolerance > std::abs(f - target)) return true;
    // A value that is not finite never turns finite again (or leaves x stuck, with an infinite
    // f'): the remaining iterations could not succeed.
    if (!std::isfinite(f) || !std::isfinite(f_prime)) break;
    x -= (f - target) / f_prime;
    if (!std::isfinite(x)) break;
  }
  x = x0;
  return false;
}

}  // namespace tallowin
