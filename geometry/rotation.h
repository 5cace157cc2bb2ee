#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace tallowin {

// Stateless rotation and angle helpers, all in double precision.
//
// Conventions:
// - Quaternions are Eigen::Quaterniond (stored x, y, z, w), except IntegrateAngularRate, which
//   works on plain 4-vectors in the order w, x, y, z.
// - Euler angles are a 3-vector (yaw, pitch, roll) in radians, the angles about z, y and x of
//   R = Rz(yaw) * Ry(pitch) * Rx(roll).
// - A rotation vector is the rotation axis scaled by the angle in radians.
// - Every rotation matrix that becomes a quaternion goes through QuaternionFromRotation.

// (yaw, pitch, roll) of a unit quaternion. The pitch argument is clamped to [-1, 1] so that
// rounding at pitch = +-90 degrees cannot turn it into NaN.
Eigen::Vector3d QuaternionToEuler(const Eigen::Quaterniond& q);

// (yaw, pitch, roll) of a rotation matrix, pitch within +-pi/2.
Eigen::Vector3d RotationToEuler(const Eigen::Matrix3d& R);

// Rz(euler[0]) * Ry(euler[1]) * Rx(euler[2]): the inverse of RotationToEuler.
Eigen::Matrix3d EulerToRotation(const Eigen::Vector3d& euler);

// The angle about z of the decomposition R = Rx * Ry * Rz: atan2(-R(0,1), R(0,0)) for a unit
// quaternion. Equals the yaw of QuaternionToEuler only when pitch and roll are zero.
double YawFromQuaternion(const Eigen::Quaterniond& q);

// YawFromQuaternion of the rotation block of a 4x4 pose.
double YawFromRotation(const Eigen::Matrix4d& M);

// Quaternion of a rotation vector; vectors shorter than 1e-7 give exactly the identity. A finite
// vector too long for its squared norm (beyond about 1e154) still gives a unit quaternion about
// its axis; a vector with a NaN or infinite component gives a NaN quaternion.
Eigen::Quaterniond QuaternionFromRotationVector(const Eigen::Vector3d& v);

// One integration step, all quaternions in the order w, x, y, z:
// q_out = dq(v) (x) q_in, normalised, where v is the whole rotation of the step as a rotation
// vector (scale an angular rate by the time step before the call). The increment is the left
// factor. Vectors shorter than 1e-7 count as no rotation.
void IntegrateAngularRate(const Eigen::Vector4d& q_in, const Eigen::Vector3d& v,
                          Eigen::Vector4d& q_out);

// Gravity-aligned orientation with zero heading: for a unit g, Ry(pitch) * Rx(roll) * g = +z.
Eigen::Quaterniond QuaternionFromGravity(const Eigen::Vector3d& g);

// a - b wrapped into [-pi, pi] (both ends included).
double WrapAngleDiff(double a, double b);

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc; t is not clamped
// and the result is not normalised.
Eigen::Quaterniond Slerp(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t);

// Slerp of the rotation blocks and linear interpolation of the translations of two 4x4 poses.
Eigen::Matrix4d InterpolatePose(const Eigen::Matrix4d& A, const Eigen::Matrix4d& B, double t);

// [R_A * R_B | R_A * t_B + t_A]: 3x4 poses composed as if their bottom row were 0 0 0 1.
Eigen::Matrix<double, 3, 4> ComposePose3x4(const Eigen::Matrix<double, 3, 4>& A,
                                           const Eigen::Matrix<double, 3, 4>& B);

// Two directions spanning the plane perpendicular to n: row 0 is u (unit unless it degenerates
// to zero, as for n = (0, 0, -1)), row 1 is n x u. n is not normalised.
void ComputeTangentBasis(const Eigen::Vector3d& n, Eigen::Matrix<double, 2, 3>& basis);

// Gradient of 1/|v|: -v / |v|^3. Non-finite for the zero vector.
Eigen::Vector3d InverseNormGradient(const Eigen::Vector3d& v);

// Jacobian of v/|v|: I/|v| - v v^T / |v|^3 (symmetric). Non-finite for the zero vector.
Eigen::Matrix3d NormalizeJacobian(const Eigen::Vector3d& v);

}  // namespace tallowin
