#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace tallowin {

// Quaternion of a rotation block. The one rotation-to-quaternion rule of the whole system: the
// largest-diagonal branch of Shepperd's method with the sign it implies (w > 0 when the trace is
// positive, otherwise the largest vector component positive). Not normalised.
Eigen::Quaterniond QuaternionFromRotation(const Eigen::Matrix3d& R);

// A rigid transform kept as a 4x4 homogeneous matrix plus the cached quaternion (x, y, z, w) of
// its rotation block. Every operation that changes the rotation recomputes the cache from the
// matrix; copies carry both over unchanged.
class Pose {
 public:
  Pose();
  Pose(const Eigen::Matrix3d& R, const Eigen::Vector3d& t);
  explicit Pose(const Eigen::Matrix4d& M);

  void SetIdentity();
  void SetTranslation(const Eigen::Vector3d& t);
  void SetRotation(const Eigen::Matrix3d& R);
  void SetMatrix(const Eigen::Matrix4d& M);
  // Takes the other's matrix and recomputes the quaternion from it (its cache is not trusted).
  void Assign(const Pose& other);
  void UpdateQuaternion();

  Eigen::Matrix4d GetMatrix() const { return matrix; }
  Eigen::Matrix3d GetRotation() const { return matrix.topLeftCorner<3, 3>(); }
  Eigen::Vector3d GetTranslation() const { return matrix.topRightCorner<3, 1>(); }
  Eigen::Quaterniond GetQuaternion() const { return quaternion; }

  // this * other, this pose on the left: a child's global pose is parent_global * child_local.
  Pose operator*(const Pose& other) const;
  // The general 4x4 inverse, not the rigid shortcut: a drifted rotation block is inverted exactly.
  Pose Inverse() const;

 private:
  Eigen::Matrix4d matrix;
  Eigen::Quaterniond quaternion;
};

}  // namespace tallowin
