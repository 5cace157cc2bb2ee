#pragma once

#include <GL/glew.h>

namespace tallowin::gfx {

// Uniform locations of the mesh shader that every surface mesh sets before it draws.
struct MeshUniforms {
  GLint model = -1;          // mat4, model to world
  GLint normal_matrix = -1;  // mat3, inverse transpose of the model's linear part
  GLint color = -1;          // vec3, base colour
};

}  // namespace tallowin::gfx
