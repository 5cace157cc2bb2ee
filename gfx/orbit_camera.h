#pragma once

#include <glm/glm.hpp>

namespace tallowin::gfx {

// A camera that circles a target point: azimuth about the world's up axis, elevation above the
// floor plane, distance to the target. Elevation stays short of the poles so the view never
// flips. Plain value type; no OpenGL.
class OrbitCamera {
 public:
  static constexpr float kFovYDegrees = 45.0f;
  static constexpr float kNear = 0.01f;
  static constexpr float kFar = 100.0f;

  explicit OrbitCamera(const glm::vec3& up_world);

  // Keeps the current view when either point is not finite.
  void LookAt(const glm::vec3& eye, const glm::vec3& target);
  // Turns the camera about the target: yaw about the up axis, pitch towards it (radians).
  void Orbit(float yaw, float pitch);
  // Slides eye and target sideways and up by fractions of the distance to the target.
  void Pan(float right, float up);
  // Positive steps move closer; each step changes the distance by about 10 %.
  void Zoom(float steps);

  glm::vec3 Eye() const;
  const glm::vec3& Target() const { return target_; }
  const glm::vec3& UpWorld() const { return up_; }
  glm::mat4 View() const;
  glm::mat4 Projection(float aspect) const;

 private:
  glm::vec3 up_;
  glm::vec3 axis_a_;  // azimuth 0, in the floor plane
  glm::vec3 axis_b_;  // azimuth 90 degrees, in the floor plane
  glm::vec3 target_{0.0f};
  float distance_ = 3.0f;
  float azimuth_ = 0.0f;
  float elevation_ = 0.3f;
};

}  // namespace tallowin::gfx
