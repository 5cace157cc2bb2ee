#pragma once

#include <GL/glew.h>

#include <glm/glm.hpp>

#include "gfx/gl_program.h"

namespace tallowin::gfx {

// The floor: a square through the origin, perpendicular to the up axis, with grid lines every
// 0.25 m and stronger ones every metre, fading out towards its rim. Lines are drawn in the
// fragment shader from screen-space derivatives, so they stay about one output pixel wide at
// any distance. Needs the window's GL context current for its whole life.
class GroundGrid {
 public:
  explicit GroundGrid(const glm::vec3& up_world);
  ~GroundGrid();
  GroundGrid(const GroundGrid&) = delete;
  GroundGrid& operator=(const GroundGrid&) = delete;

  bool Valid() const { return program_.Valid(); }
  // Blends the floor over what the bound framebuffer holds, depth-tested, without writing depth.
  // `pixel_scale` is render pixels per output pixel (the supersampling factor).
  void Draw(const glm::mat4& view_projection, float pixel_scale) const;

 private:
  GlProgram program_;
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  glm::vec3 axis_u_;
  glm::vec3 axis_v_;
};

}  // namespace tallowin::gfx
