/*
 * Holds the camera as a target, a distance and two angles measured against the floor axes from
 * FloorAxesFor, and rebuilds the eye position from them on each Eye call. LookAt converts an eye
 * and target pair into those values, Orbit, Pan and Zoom change them, and View and Projection turn
 * them into glm matrices.
 */
#include "gfx/orbit_camera.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "gfx/floor_axes.h"

namespace tallowin::gfx {
namespace {

constexpr float kMaxElevation = 1.5621f;  // 89.5 degrees
constexpr float kMinDistance = 0.02f;
constexpr float kMaxDistance = 1000.0f;

}  // namespace

OrbitCamera::OrbitCamera(const glm::vec3& up_world) : up_(glm::normalize(up_world)) {
  const FloorAxes floor = FloorAxesFor(up_);
  axis_a_ = floor.u;
  axis_b_ = floor.v;
}

void OrbitCamera::LookAt(const glm::vec3& eye, const glm::vec3& target) {
  // A point that is not finite would leave the view unusable until the next LookAt.
  const auto finite = [](const glm::vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  };
  if (!finite(eye) || !finite(target)) return;
  target_ = target;
  const glm::vec3 offset = eye - target;
  const float length = glm::length(offset);
  // A zero offset has no direction, so only the target moves and the distance and angles stay as
  // they were.
  if (!(length > 0.0f) || !std::isfinite(length)) return;  // keep the current direction
  distance_ = std::clamp(length, kMinDistance, kMaxDistance);
  const glm::vec3 direction = offset / length;
  elevation_ = std::clamp(std::asin(std::clamp(glm::dot(direction, up_), -1.0f, 1.0f)),
                          -kMaxElevation, kMaxElevation);
  const float a = glm::dot(direction, axis_a_);
  const float b = glm::dot(direction, axis_b_);
  // Looking straight along the up axis gives a = b = 0, where atan2 yields no meaningful angle, so
  // the azimuth is kept.
  if (a != 0.0f || b != 0.0f) azimuth_ = std::atan2(b, a);
}

void OrbitCamera::Orbit(float yaw, float pitch) {
  // remainder keeps the azimuth within [-pi, pi], so repeated yaw cannot make it grow without
  // bound.
  azimuth_ = std::remainder(azimuth_ + yaw, 2.0f * glm::pi<float>());
  elevation_ = std::clamp(elevation_ + pitch, -kMaxElevation, kMaxElevation);
}

void OrbitCamera::Pan(float right, float up) {
  const glm::vec3 forward = glm::normalize(target_ - Eye());
  // cross(forward, up) is zero only at the poles, and the elevation clamp keeps the camera away
  // from them.
  const glm::vec3 right_axis = glm::normalize(glm::cross(forward, up_));
  const glm::vec3 up_axis = glm::cross(right_axis, forward);
  target_ += distance_ * (right * right_axis + up * up_axis);
}

void OrbitCamera::Zoom(float steps) {
  // The distance is scaled by exp(-0.1 * steps): one step takes 3.0 m to about 2.71 m, and one
  // step back returns it to 3.0 m.
  distance_ = std::clamp(distance_ * std::exp(-0.1f * steps), kMinDistance, kMaxDistance);
}

glm::vec3 OrbitCamera::Eye() const {
  const glm::vec3 direction =
      std::cos(elevation_) * (std::cos(azimuth_) * axis_a_ + std::sin(azimuth_) * axis_b_) +
      std::sin(elevation_) * up_;
  return target_ + distance_ * direction;
}

glm::mat4 OrbitCamera::View() const { return glm::lookAt(Eye(), target_, up_); }

glm::mat4 OrbitCamera::Projection(float aspect) const {
  return glm::perspective(glm::radians(kFovYDegrees), aspect > 0.0f ? aspect : 1.0f, kNear, kFar);
}

}  // namespace tallowin::gfx
