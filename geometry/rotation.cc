#include "geometry/rotation.h"

#include <algorithm>
#include <cmath>

#include "geometry/pose.h"

namespace tallowin {
namespace {

// Below this length a rotation vector is no rotation at all: no division by its length.
constexpr double kMinRotationAngle = 1e-7;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

Eigen::Matrix3d Rz(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  Eigen::Matrix3d R;
  R << c, -s, 0, s, c, 0, 0, 0, 1;
  return R;
}

Eigen::Matrix3d Ry(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  Eigen::Matrix3d R;
  R << c, 0, s, 0, 1, 0, -s, 0, c;
  return R;
}

Eigen::Matrix3d Rx(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  Eigen::Matrix3d R;
  R << 1, 0, 0, 0, c, -s, 0, s, c;
  return R;
}

Eigen::Quaterniond AxisAngle(const Eigen::Vector3d& unit_axis, double angle) {
  const Eigen::Vector3d xyz = std::sin(angle / 2.0) * unit_axis;
  return Eigen::Quaterniond(std::cos(angle / 2.0), xyz.x(), xyz.y(), xyz.z());
}

}  // namespace

Eigen::Vector3d QuaternionToEuler(const Eigen::Quaterniond& q) {
  const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
  const double yaw = std::atan2(2.0 * (x * y + z * w), 2.0 * (x * x + w * w) - 1.0);
  // At pitch = +-90 degrees rounding can push the sine just past +-1, where asin gives NaN.
  const double sin_minus_pitch = std::clamp(2.0 * (x * z - y * w), -1.0, 1.0);
  const double pitch = -std::asin(sin_minus_pitch);
  const double roll = std::atan2(2.0 * (y * z + x * w), 2.0 * (z * z + w * w) - 1.0);
  return Eigen::Vector3d(yaw, pitch, roll);
}

Eigen::Vector3d RotationToEuler(const Eigen::Matrix3d& R) {
  const double yaw = std::atan2(R(1, 0), R(0, 0));
  const double c = std::cos(yaw);
  const double s = std::sin(yaw);
  const double pitch = std::atan2(-R(2, 0), c * R(0, 0) + s * R(1, 0));
  const double roll = std::atan2(s * R(0, 2) - c * R(1, 2), c * R(1, 1) - s * R(0, 1));
  return Eigen::Vector3d(yaw, pitch, roll);
}

Eigen::Matrix3d EulerToRotation(const Eigen::Vector3d& euler) {
  return Rz(euler[0]) * Ry(euler[1]) * Rx(euler[2]);
}

double YawFromQuaternion(const Eigen::Quaterniond& q) {
  const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
  return std::atan2(2.0 * (w * z - x * y), 2.0 * (x * x + w * w) - 1.0);
}

double YawFromRotation(const Eigen::Matrix4d& M) {
  return YawFromQuaternion(QuaternionFromRotation(M.topLeftCorner<3, 3>()));
}

Eigen::Quaterniond QuaternionFromRotationVector(const Eigen::Vector3d& v) {
  double angle = v.norm();
  if (angle < kMinRotationAngle) return Eigen::Quaterniond::Identity();
  if (std::isinf(angle) && v.allFinite()) {
    // Beyond about 1e154 rad the squared norm overflows although every component is finite: the
    // axis comes from the scaled vector, and the angle is taken as far as a double holds it.
    const double largest = v.cwiseAbs().maxCoeff();
    const Eigen::Vector3d scaled = v / largest;
    const double scaled_norm = scaled.norm();
    angle = largest * scaled_norm;
    if (std::isinf(angle)) angle = largest;
    const Eigen::Vector3d xyz = (std::sin(angle / 2.0) / scaled_norm) * scaled;
    return Eigen::Quaterniond(std::cos(angle / 2.0), xyz.x(), xyz.y(), xyz.z());
  }
  const Eigen::Vector3d xyz = (std::sin(angle / 2.0) / angle) * v;
  return Eigen::Quaterniond(std::cos(angle / 2.0), xyz.x(), xyz.y(), xyz.z());
}

void IntegrateAngularRate(const Eigen::Vector4d& q_in, const Eigen::Vector3d& v,
                          Eigen::Vector4d& q_out) {
  // Eigen's quaternion product is the Hamilton product; only the storage order differs.
  const Eigen::Quaterniond q(q_in[0], q_in[1], q_in[2], q_in[3]);
  const Eigen::Quaterniond dq = QuaternionFromRotationVector(v);
  const Eigen::Quaterniond product = dq * q;
  Eigen::Vector4d result(product.w(), product.x(), product.y(), product.z());
  const double squared_norm = result.squaredNorm();
  if (squared_norm > 0.0) result /= std::sqrt(squared_norm);
  q_out = result;  // q_in may alias q_out
}

Eigen::Quaterniond QuaternionFromGravity(const Eigen::Vector3d& g) {
  const Eigen::Vector3d g_unit = g.squaredNorm() > 0.0 ? Eigen::Vector3d(g / g.norm()) : g;
  // Rounding may leave the unit vector a hair longer than one.
  const double pitch = -std::asin(std::clamp(g_unit.x(), -1.0, 1.0));
  const double roll = std::atan2(g_unit.y(), g_unit.z());
  const Eigen::Quaterniond q = AxisAngle(Eigen::Vector3d::UnitZ(), 0.0) *
                               AxisAngle(Eigen::Vector3d::UnitY(), pitch) *
                               AxisAngle(Eigen::Vector3d::UnitX(), roll);
  // Through the matrix and back, so the sign follows the system's one conversion rule.
  return QuaternionFromRotation(q.toRotationMatrix());
}

double WrapAngleDiff(double a, double b) {
  const double d = std::fmod(a - b, kTwoPi);
  if (d > kPi) return d - kTwoPi;
  if (d < -kPi) return d + kTwoPi;
  return d;
}

Eigen::Quaterniond Slerp(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t) {
  const double d = a.coeffs().dot(b.coeffs());
  const double abs_d = std::abs(d);
  double weight_a;
  double weight_b;
  if (abs_d >= 1.0 - Eigen::NumTraits<double>::epsilon()) {
    // Nearly the same rotation: sin(theta) would vanish, interpolate linearly.
    weight_a = 1.0 - t;
    weight_b = t;
  } else {
    const double theta = std::acos(abs_d);
    const double sin_theta = std::sin(theta);
    weight_a = std::sin((1.0 - t) * theta) / sin_theta;
    weight_b = std::sin(t * theta) / sin_theta;
  }
  if (d < 0.0) weight_b = -weight_b;  // the shorter arc
  return Eigen::Quaterniond(Eigen::Vector4d(weight_a * a.coeffs() + weight_b * b.coeffs()));
}

Eigen::Matrix4d InterpolatePose(const Eigen::Matrix4d& A, const Eigen::Matrix4d& B, double t) {
  const Eigen::Quaterniond q_A = QuaternionFromRotation(A.topLeftCorner<3, 3>());
  const Eigen::Quaterniond q_B = QuaternionFromRotation(B.topLeftCorner<3, 3>());
  Eigen::Matrix4d result = Eigen::Matrix4d::Identity();
  result.topLeftCorner<3, 3>() = Slerp(q_A, q_B, t).toRotationMatrix();
  result.topRightCorner<3, 1>() =
      (1.0 - t) * A.topRightCorner<3, 1>() + t * B.topRightCorner<3, 1>();
  return result;
}

Eigen::Matrix<double, 3, 4> ComposePose3x4(const Eigen::Matrix<double, 3, 4>& A,
                                           const Eigen::Matrix<double, 3, 4>& B) {
  const Eigen::Matrix3d R_A = A.leftCols<3>();
  Eigen::Matrix<double, 3, 4> result;
  result.leftCols<3>() = R_A * B.leftCols<3>();
  result.col(3) = R_A * B.col(3) + A.col(3);
  return result;
}

void ComputeTangentBasis(const Eigen::Vector3d& n, Eigen::Matrix<double, 2, 3>& basis) {
  // Any reference direction not parallel to n will do; +z unless n is +z itself.
  const Eigen::Vector3d reference =
      n == Eigen::Vector3d::UnitZ() ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitZ();
  Eigen::Vector3d u = reference - reference.dot(n) * n;
  const double squared_norm = u.squaredNorm();
  if (squared_norm > 0.0) u /= std::sqrt(squared_norm);
  basis.row(0) = u.transpose();
  basis.row(1) = n.cross(u).transpose();
}

Eigen::Vector3d InverseNormGradient(const Eigen::Vector3d& v) {
  return -v / std::pow(v.norm(), 3.0);
}

Eigen::Matrix3d NormalizeJacobian(const Eigen::Vector3d& v) {
  const double norm = v.norm();
  return Eigen::Matrix3d::Identity() / norm - v * v.transpose() / std::pow(norm, 3.0);
}

}  // namespace tallowin
