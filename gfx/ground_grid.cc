/*
 * Uploads a 20 m floor square once and draws it with a shader pair that maps plane coordinates
 * onto the floor axes and shades grid lines per fragment. Draw sets every uniform on each call,
 * blends without writing depth, then restores depth writes and turns blending off.
 */
#include "gfx/ground_grid.h"

#include <glm/gtc/type_ptr.hpp>

#include "gfx/floor_axes.h"

namespace tallowin::gfx {
namespace {

constexpr float kHalfExtent = 10.0f;  // metres

// The vertex stage receives only the 2-D plane position; the world position is u * axis_u + v *
// axis_v, and uv keeps the plane metres for the fragment stage.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 plane_position;
uniform mat4 view_projection;
uniform vec3 axis_u;
uniform vec3 axis_v;
out vec2 uv;
void main() {
  uv = plane_position;
  gl_Position = view_projection * vec4(plane_position.x * axis_u + plane_position.y * axis_v, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec2 uv;
uniform float pixel_scale;
out vec4 frag_color;

// 1 on a line of the given spacing, falling to 0 one line width away (in render pixels).
float LineCoverage(float spacing, float width) {
  vec2 coord = uv / spacing;
  vec2 pixels_per_cell = max(fwidth(coord), vec2(1e-6));
  vec2 distance = abs(fract(coord - 0.5) - 0.5) / pixels_per_cell;
  return 1.0 - clamp(min(distance.x, distance.y) / width, 0.0, 1.0);
}

void main() {
  float minor = LineCoverage(0.25, pixel_scale);
  float major = LineCoverage(1.0, 1.5 * pixel_scale);
  vec3 color = mix(vec3(0.23, 0.245, 0.28), vec3(0.36, 0.38, 0.43), minor);
  color = mix(color, vec3(0.55, 0.58, 0.64), major);
  float fade = 1.0 - smoothstep(0.45 * 10.0, 10.0, length(uv));
  frag_color = vec4(color, fade);
}
)";

}  // namespace

GroundGrid::GroundGrid(const glm::vec3& up_world)
    : program_("ground grid", kVertexShader, kFragmentShader) {
  const FloorAxes floor = FloorAxesFor(up_world);
  axis_u_ = floor.u;
  axis_v_ = floor.v;

  const float h = kHalfExtent;
  // Six (u, v) pairs form two triangles that cover the square from -h to h on both axes.
  const float corners[] = {-h, -h, h, -h, h, h, -h, -h, h, h, -h, h};
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

GroundGrid::~GroundGrid() {
  if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
}

void GroundGrid::Draw(const glm::mat4& view_projection, float pixel_scale) const {
  if (!program_.Valid()) return;
  glUseProgram(program_.id());
  glUniformMatrix4fv(program_.Uniform("view_projection"), 1, GL_FALSE,
                     glm::value_ptr(view_projection));
  glUniform3fv(program_.Uniform("axis_u"), 1, glm::value_ptr(axis_u_));
  glUniform3fv(program_.Uniform("axis_v"), 1, glm::value_ptr(axis_v_));
  glUniform1f(program_.Uniform("pixel_scale"), pixel_scale);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Depth writes are off so the translucent rim hides nothing drawn later; the depth test is left
  // as the caller set it.
  glDepthMask(GL_FALSE);
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace tallowin::gfx
