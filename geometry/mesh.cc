/*
 * Builds small triangle meshes into caller-supplied vertex and face matrices: a bone-shaped double
 * pyramid turned to point along a given direction, and a box centred on the origin.
 * QuaternionFromTwoVectors supplies the bone's turn, carrying +z onto that direction, and both
 * builders resize their outputs and overwrite every element.
 */
#include "geometry/mesh.h"

namespace tallowin {

Eigen::Quaternionf QuaternionFromTwoVectors(const Eigen::Vector3f& a, const Eigen::Vector3f& b) {
  // A zero vector stays zero, so d is 0 and the general branch below ends in the identity.
  const Eigen::Vector3f a_unit = a.squaredNorm() > 0.0f ? Eigen::Vector3f(a / a.norm()) : a;
  const Eigen::Vector3f b_unit = b.squaredNorm() > 0.0f ? Eigen::Vector3f(b / b.norm()) : b;
  const float d = a_unit.dot(b_unit);
  // The thresholds are double constants; d is widened for the comparison.
  if (static_cast<double>(d) > 0.999999) return Eigen::Quaternionf::Identity();
  if (static_cast<double>(d) < -0.999999) {
    // Opposite directions: any axis perpendicular to a gives the half turn.
    Eigen::Vector3f axis = Eigen::Vector3f::UnitX().cross(a_unit);
    // When a lies along x the first cross product vanishes and y is used instead; a = (-1, 0, 0)
    // gives axis (0, 0, 1).
    if (static_cast<double>(axis.norm()) < 1e-6) axis = Eigen::Vector3f::UnitY().cross(a_unit);
    if (axis.squaredNorm() > 0.0f) axis /= axis.norm();
    return Eigen::Quaternionf(0.0f, axis.x(), axis.y(), axis.z());
  }
  const Eigen::Vector3f c = a_unit.cross(b_unit);
  // Before normalising, (c, 1 + d) is the half-angle quaternion; a = x, b = y gives (0, 0, 1, 1),
  // a quarter turn about z once normalised.
  Eigen::Vector4f q(c.x(), c.y(), c.z(), 1.0f + d);  // x, y, z, w
  if (q.squaredNorm() > 0.0f) q /= q.norm();
  return Eigen::Quaternionf(q.w(), q.x(), q.y(), q.z());
}

void MakeBoneMesh(Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces, float length,
                  const Eigen::Vector3f& direction) {
  vertices.resize(6, 3);
  faces.resize(8, 3);
  const float w = 0.1f * length;
  const float h = 0.2f * length;
  // clang-format off
  vertices << 0, 0, 0,
              w, w, h,
              w, -w, h,
              -w, -w, h,
              -w, w, h,
              0, 0, length;
  faces << 0, 1, 2,
           0, 2, 3,
           0, 3, 4,
           0, 4, 1,
           5, 1, 2,
           5, 2, 3,
           5, 3, 4,
           5, 4, 1;
  // clang-format on
  const Eigen::Quaternionf q = QuaternionFromTwoVectors(Eigen::Vector3f::UnitZ(), direction);
  // Turning every vertex moves the tip (row 5) to length times the unit direction; the face
  // indices need no change, and a zero direction leaves the mesh along +z.
  for (int row = 0; row < 6; ++row) {
    const Eigen::Vector3f v = vertices.row(row).transpose();
    vertices.row(row) = (q * v).transpose();
  }
}

void MakeBoxMesh(Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces, float width, float height,
                 float depth) {
  vertices.resize(8, 3);
  faces.resize(12, 3);
  const float a = width * 0.5f;
  const float b = height * 0.5f;
  const float c = depth * 0.5f;
  // clang-format off
  vertices << -a, -b, -c,
              a, -b, -c,
              a, b, -c,
              -a, b, -c,
              -a, -b, c,
              a, -b, c,
              a, b, c,
              -a, b, c;
  faces << 0, 1, 2,
           2, 3, 0,
           0, 1, 5,
           5, 4, 0,
           1, 2, 6,
           6, 5, 1,
           2, 3, 7,
           7, 6, 2,
           3, 0, 4,
           4, 7, 3,
           4, 5, 6,
           4, 6, 7;
  // clang-format on
}

}  // namespace tallowin
