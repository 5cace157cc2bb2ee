#pragma once

#include <Eigen/Geometry>
#include <cmath>
#include <optional>

namespace tallowin {

// Tracker samples keep their quaternion as received; every use of a sample's orientation goes
// through here. A quaternion that is not finite, or too short to have a direction (a zero
// padded packet, a denormal one), is no orientation at all: its inverse would be of the order of
// 1e38 and overflow the products that follow it.
constexpr double kMinOrientationNorm = 1e-6;

// The unit quaternion of `q`, or nothing when `q` has no sound orientation.
inline std::optional<Eigen::Quaterniond> UnitOrientation(const Eigen::Quaterniond& q) {
  if (!q.coeffs().allFinite()) return std::nullopt;
  // stableNorm: components near the float limit must not overflow the sum of squares.
  const double norm = q.coeffs().stableNorm();
  if (!(norm >= kMinOrientationNorm) || !std::isfinite(norm)) return std::nullopt;
  return Eigen::Quaterniond(q.coeffs() / norm);
}

}  // namespace tallowin
