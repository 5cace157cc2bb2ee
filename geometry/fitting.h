#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace tallowin {

// Fitting and root finding for one-dimensional data. Stateless.
//
// The fitter and the solvers read coefficient lists differently: FitPolynomial returns c with
// y = sum_j c_j x^j (constant term first), while both solvers evaluate f(x) = sum_j c_j x^(j+1)
// (no constant term; c_0 multiplies x).

// Least-squares fit of a polynomial with k coefficients (degree k - 1) by column-pivoting
// Householder QR. The columns x^j are scaled by powers of two to comparable magnitudes before the
// QR (and the coefficients scaled back), so that no column is dropped for being small: exact
// data of a lower degree are fitted exactly, up to rounding, for any k. With fewer distinct x
// values than coefficients, the coefficients of the columns beyond the detected rank come out 0.
// False, leaving `coefficients` untouched, when x and y differ in length, k < 1, an x or y is
// NaN or infinite, a power x^j exceeds the double range, or the n x k matrix cannot be
// allocated.
bool FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int k,
                   Eigen::VectorXd& coefficients);

// Robust line fit by random sampling: the line A x + B y + C = 0 (not normalised) through the
// pair of points that has the most points closer than `threshold`, searched until the adaptive
// iteration limit (first 500) is reached. Seeds its own engine from the system's random source.
// False, leaving `line` untouched, when x and y differ in length, there are fewer than two
// points, or no sampled line had a single point within the threshold (a threshold of 0 or less,
// or all points equal).
bool FitLineRansac(const std::vector<double>& x, const std::vector<double>& y, double threshold,
                   Eigen::Vector3d& line);
// The same search from a given seed, for reproducible runs.
bool FitLineRansac(const std::vector<double>& x, const std::vector<double>& y, double threshold,
                   Eigen::Vector3d& line, std::uint32_t seed);

// Iterations needed to draw an all-inlier pair with probability 0.999 when inlier_count of
// point_count points are inliers: ceil(log(1 - 0.999) / log(1 - w^2)), w = inlier_count /
// point_count. 0 when every point is an inlier; limits beyond the int range are clamped to
// INT_MAX.
int RansacIterationLimit(int inlier_count, int point_count);

// Bisection on [lo, hi] for f increasing there: at most 50 midpoints, true at the first with
// |f(x) - target| < 0.001. False otherwise, with x the last midpoint (the target is not checked
// to lie between f(lo) and f(hi)).
bool SolvePolynomialBisection(const std::vector<double>& c, double target, double lo, double hi,
                              double& x);

// Newton's method from x: true with x the first iterate where |f(x) - target| < tolerance,
// within `iterations` evaluations. False with x restored to its start value otherwise (also for
// iterations <= 0). The iteration stops early, false, at the first value that is not finite:
// x (when f' = 0 makes the step infinite, or x started as NaN), f or f'.
bool SolvePolynomialNewton(const std::vector<double>& c, double target, double& x, int iterations,
                           double tolerance);

}  // namespace tallowin
