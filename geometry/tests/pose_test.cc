#include "geometry/pose.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

TEST(PoseTest, DefaultIsIdentity) {
  const Pose pose;
  EXPECT_TRUE(pose.GetMatrix().isIdentity());
  EXPECT_EQ(pose.GetQuaternion().coeffs(), Eigen::Vector4d(0, 0, 0, 1));
}

}  // namespace
}  // namespace tallowin
