#pragma once

#include <cmath>
#include <glm/glm.hpp>

namespace tallowin::gfx {

// Two perpendicular unit axes spanning the floor plane for a given up direction, u x v = up.
// x is the first axis whenever it lies in the floor (both supported up directions).
struct FloorAxes {
  glm::vec3 u;
  glm::vec3 v;
};

inline FloorAxes FloorAxesFor(const glm::vec3& up_world) {
  const glm::vec3 up = glm::normalize(up_world);
  glm::vec3 u(1.0f, 0.0f, 0.0f);
  if (std::abs(glm::dot(u, up)) > 0.9f) u = glm::vec3(0.0f, 0.0f, 1.0f);
  u = glm::normalize(u - glm::dot(u, up) * up);
  return {u, glm::cross(up, u)};
}

}  // namespace tallowin::gfx
