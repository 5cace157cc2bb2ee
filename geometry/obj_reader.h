#pragma once

#include <Eigen/Core>
#include <string>

namespace tallowin {

// Reads the vertex positions ("v" lines) and the position indices of the faces ("f" lines) of a
// Wavefront OBJ file into a triangle mesh: vertices n x 3 floats, faces m x 3 0-based vertex rows.
// A face of four or more corners contributes the triangle of its first three; texture and normal
// indices are dropped; every other kind of line is passed over.
//
// Returns true and replaces both matrices when the whole file was read. Returns false with a
// message on standard error, leaving both matrices untouched, when the file cannot be opened or
// is malformed: a "v" line without three numbers, an "f" line without three integer indices, or
// an index that is not a vertex of the file (zero, negative, or beyond the vertex count).
bool LoadObj(const std::string& path, Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces);

}  // namespace tallowin
