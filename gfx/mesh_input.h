#pragma once

#include <Eigen/Core>
#include <string>

namespace tallowin::gfx {

// Why a vertex/face pair cannot be drawn as a triangle mesh (vertex matrix not n x 3, face
// matrix not m x 3, or a face naming a row outside [0, n)); empty when it can.
std::string MeshInputError(const Eigen::MatrixXf& vertices, const Eigen::MatrixXi& faces);

}  // namespace tallowin::gfx
