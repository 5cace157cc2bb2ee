#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace tallowin {

// A triangle mesh is a vertex matrix (n x 3 floats, one row per vertex) and a face matrix
// (m x 3 ints, 0-based vertex rows in winding order). The builders resize both and write every
// element.

// Shortest-arc rotation turning the direction of a into the direction of b (single precision).
Eigen::Quaternionf QuaternionFromTwoVectors(const Eigen::Vector3f& a, const Eigen::Vector3f& b);

// A slim double pyramid from the origin to `length` along `direction`: 6 vertices, 8 triangles.
void MakeBoneMesh(Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces, float length,
                  const Eigen::Vector3f& direction);

// An axis-aligned box centred on the origin: width along x, height along y, depth along z.
void MakeBoxMesh(Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces, float width, float height,
                 float depth);

}  // namespace tallowin
