#pragma once

#include <Eigen/Core>
#include <glm/glm.hpp>

namespace tallowin {

// A pose matrix as the window takes it: element by element in single precision, same
// column-major order.
inline glm::mat4 ToViewerTransform(const Eigen::Matrix4d& matrix) {
  glm::mat4 transform(1.0f);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      transform[column][row] = static_cast<float>(matrix(row, column));
    }
  }
  return transform;
}

}  // namespace tallowin
