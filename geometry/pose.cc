/*
 * Implements Pose, a 4x4 transform with a cached quaternion of its rotation block. Each setter
 * that writes the rotation calls UpdateQuaternion afterwards, so the cache follows the matrix,
 * while SetTranslation leaves it untouched. Products and inverses become fresh poses through
 * SetMatrix.
 */
#include "geometry/pose.h"

#include <cmath>

namespace tallowin {

Eigen::Quaterniond QuaternionFromRotation(const Eigen::Matrix3d& R) {
  double q[3];
  double w;
  const double trace = R(0, 0) + R(1, 1) + R(2, 2);
  // A positive trace gives 4w^2 = trace + 1 > 1, so s = 2w exceeds 1 before it is divided by; the
  // identity gives trace 3, s 2, w 1 and a zero vector part.
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0);
    w = s / 2.0;
    const double f = 0.5 / s;
    q[0] = (R(2, 1) - R(1, 2)) * f;
    q[1] = (R(0, 2) - R(2, 0)) * f;
    q[2] = (R(1, 0) - R(0, 1)) * f;
  } else {
    // Otherwise the component of the largest diagonal entry is found first, keeping s as large as
    // possible.
    int i = 0;
    if (R(1, 1) > R(0, 0)) i = 1;
    if (R(2, 2) > R(i, i)) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const double s = std::sqrt(R(i, i) - R(j, j) - R(k, k) + 1.0);
    q[i] = s / 2.0;
    const double f = 0.5 / s;
    w = (R(k, j) - R(j, k)) * f;
    q[j] = (R(j, i) + R(i, j)) * f;
    q[k] = (R(k, i) + R(i, k)) * f;
  }
  return Eigen::Quaterniond(w, q[0], q[1], q[2]);
}

Pose::Pose() { SetIdentity(); }

Pose::Pose(const Eigen::Matrix3d& R, const Eigen::Vector3d& t) {
  // SetIdentity first fixes the bottom row at 0 0 0 1, which the two block setters never write.
  SetIdentity();
  SetRotation(R);
  SetTranslation(t);
}

Pose::Pose(const Eigen::Matrix4d& M) { SetMatrix(M); }

void Pose::SetIdentity() {
  matrix.setIdentity();
  quaternion = Eigen::Quaterniond(1.0, 0.0, 0.0, 0.0);
}

void Pose::SetTranslation(const Eigen::Vector3d& t) { matrix.topRightCorner<3, 1>() = t; }

void Pose::SetRotation(const Eigen::Matrix3d& R) {
  matrix.topLeftCorner<3, 3>() = R;
  UpdateQuaternion();
}

void Pose::SetMatrix(const Eigen::Matrix4d& M) {
  matrix = M;
  UpdateQuaternion();
}

void Pose::Assign(const Pose& other) { SetMatrix(other.matrix); }

void Pose::UpdateQuaternion() { quaternion = QuaternionFromRotation(GetRotation()); }

Pose Pose::operator*(const Pose& other) const {
  const Eigen::Matrix4d product = matrix * other.matrix;
  Pose result;
  result.SetMatrix(product);
  return result;
}

Pose Pose::Inverse() const {
  const Eigen::Matrix4d inverse = matrix.inverse();
  Pose result;
  result.SetMatrix(inverse);
  return result;
}

}  // namespace tallowin
