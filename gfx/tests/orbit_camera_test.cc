/*
 * Exercises OrbitCamera on matrices alone, so no window or GL context is needed. LookAt must keep
 * eye and target for both z-up and y-up and put the target dead ahead. Looking straight along the
 * up axis must still give a finite view, and a non-finite eye or target must leave the view as it
 * was. Orbit must keep the distance and stop elevation short of the pole, Pan must move eye and
 * target together, and Zoom must change only the distance.
 */
#include "gfx/orbit_camera.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <utility>

namespace tallowin::gfx {
namespace {

// The default tolerance suits float arithmetic.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(OrbitCameraTest, LookAtKeepsEyeAndTargetForBothUpAxes) {
  for (const glm::vec3 up : {glm::vec3(0, 0, 1), glm::vec3(0, 1, 0)}) {
    OrbitCamera camera(up);
    camera.LookAt({3.0f, -1.0f, 2.0f}, {0.0f, 0.5f, 1.0f});
    ExpectNear(camera.Eye(), {3.0f, -1.0f, 2.0f});
    ExpectNear(camera.Target(), {0.0f, 0.5f, 1.0f});
    // The target is in the middle of the view, straight ahead.
    const glm::vec4 target_in_view = camera.View() * glm::vec4(0.0f, 0.5f, 1.0f, 1.0f);
    EXPECT_NEAR(target_in_view.x, 0.0f, 1e-4f);
    EXPECT_NEAR(target_in_view.y, 0.0f, 1e-4f);
    EXPECT_LT(target_in_view.z, 0.0f);
  }
}

TEST(OrbitCameraTest, LookingStraightDownStaysUsable) {
  OrbitCamera camera({0.0f, 0.0f, 1.0f});
  // The eye is straight above the target along up, so up and the view direction are parallel.
  camera.LookAt({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f});
  const glm::mat4 view = camera.View();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(view[c][r]));
  }
  EXPECT_NEAR(glm::length(camera.Eye() - camera.Target()), 5.0f, 1e-4f);
}

TEST(OrbitCameraTest, LookAtANonFinitePointKeepsTheView) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  OrbitCamera camera({0.0f, 0.0f, 1.0f});
  camera.LookAt({3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f});
  const glm::mat4 view = camera.View();
  const std::pair<glm::vec3, glm::vec3> bad[] = {
      {{nan, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}},
      {{3.0f, 0.0f, 2.0f}, {0.0f, nan, 1.0f}},
      {{3.0f, inf, 2.0f}, {0.0f, 0.0f, 1.0f}},
      {{3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, -inf}},
  };
  // Each bad pair must leave View exactly equal to the last good one, not merely close to it.
  for (const auto& [eye, target] : bad) {
    camera.LookAt(eye, target);
    EXPECT_EQ(camera.View(), view);
  }
}

TEST(OrbitCameraTest, OrbitKeepsDistanceAndUpsideUp) {
  OrbitCamera camera({0.0f, 0.0f, 1.0f});
  camera.LookAt({3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f});
  const float distance = glm::length(camera.Eye() - camera.Target());
  // 10 radians of elevation is far more than a quarter turn.
  camera.Orbit(1.0f, 10.0f);  // far past the pole: elevation stops short of it
  EXPECT_NEAR(glm::length(camera.Eye() - camera.Target()), distance, 1e-4f);
  EXPECT_GT(camera.Eye().z, camera.Target().z);
  // w = 0 makes this a direction, so the view translation does not touch it.
  const glm::vec4 up_in_view = camera.View() * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  EXPECT_GT(up_in_view.y, 0.0f);
}

TEST(OrbitCameraTest, PanMovesTargetAndEyeTogetherAndZoomChangesDistance) {
  OrbitCamera camera({0.0f, 0.0f, 1.0f});
  camera.LookAt({3.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
  camera.Pan(0.5f, 0.0f);  // looking along -x with z up, right is +y
  // The target moved 1.5 for a pan of 0.5 at distance 3, so the pan scales with the distance: 0.5
  // × 3 = 1.5.
  ExpectNear(camera.Target(), {0.0f, 1.5f, 1.0f});
  ExpectNear(camera.Eye(), {3.0f, 1.5f, 1.0f});
  camera.Zoom(1.0f);
  EXPECT_LT(glm::length(camera.Eye() - camera.Target()), 3.0f);
  ExpectNear(camera.Target(), {0.0f, 1.5f, 1.0f});
}

}  // namespace
}  // namespace tallowin::gfx
