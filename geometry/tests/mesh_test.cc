#include "geometry/mesh.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

constexpr float kHalfSqrt2 = 0.70710678f;

Eigen::MatrixXf UnrotatedBone(float s) {
  Eigen::MatrixXf V(6, 3);
  // clang-format off
  V << 0, 0, 0,
       0.1f * s, 0.1f * s, 0.2f * s,
       0.1f * s, -0.1f * s, 0.2f * s,
       -0.1f * s, -0.1f * s, 0.2f * s,
       -0.1f * s, 0.1f * s, 0.2f * s,
       0, 0, s;
  // clang-format on
  return V;
}

TEST(MeshTest, BoxCornersAndFacesInOrder) {
  Eigen::MatrixXf V = Eigen::MatrixXf::Constant(20, 5, 99.0f);  // larger before: resized
  Eigen::MatrixXi F = Eigen::MatrixXi::Constant(1, 1, 99);      // smaller before: resized
  MakeBoxMesh(V, F, 2.0f, 4.0f, 6.0f);

  Eigen::MatrixXf expected_V(8, 3);
  // clang-format off
  expected_V << -1, -2, -3,
                 1, -2, -3,
                 1,  2, -3,
                -1,  2, -3,
                -1, -2,  3,
                 1, -2,  3,
                 1,  2,  3,
                -1,  2,  3;
  // clang-format on
  EXPECT_EQ(V, expected_V);

  Eigen::MatrixXi expected_F(12, 3);
  // clang-format off
  expected_F << 0, 1, 2,  2, 3, 0,  0, 1, 5,  5, 4, 0,  1, 2, 6,  6, 5, 1,
                2, 3, 7,  7, 6, 2,  3, 0, 4,  4, 7, 3,  4, 5, 6,  4, 6, 7;
  // clang-format on
  EXPECT_EQ(F, expected_F);
}

struct BoneCase {
  const char* name;
  float length;
  Eigen::Vector3f direction;
  Eigen::Vector4f quaternion_xyzw;  // expected aiming rotation
  Eigen::Vector3f tip;              // vertex 5
  Eigen::Vector3f corner;           // vertex 1
};

class BoneMeshTest : public ::testing::TestWithParam<BoneCase> {};

TEST_P(BoneMeshTest, AimsTheDoublePyramid) {
  const BoneCase& c = GetParam();
  const Eigen::Quaternionf q = QuaternionFromTwoVectors(Eigen::Vector3f::UnitZ(), c.direction);
  EXPECT_TRUE(q.coeffs().isApprox(c.quaternion_xyzw, 1e-6f)) << q.coeffs().transpose();

  Eigen::MatrixXf V = Eigen::MatrixXf::Constant(2, 2, 99.0f);
  Eigen::MatrixXi F = Eigen::MatrixXi::Constant(30, 4, 99);
  MakeBoneMesh(V, F, c.length, c.direction);
  ASSERT_EQ(V.rows(), 6);
  ASSERT_EQ(V.cols(), 3);
  EXPECT_NEAR((V.row(5).transpose() - c.tip).norm(), 0.0f, 1e-6f) << V;
  EXPECT_NEAR((V.row(1).transpose() - c.corner).norm(), 0.0f, 1e-6f) << V;
  EXPECT_EQ(V.row(0), Eigen::RowVector3f::Zero());
  // Every vertex is only turned, never stretched.
  const Eigen::MatrixXf unrotated = UnrotatedBone(c.length);
  for (int row = 0; row < 6; ++row) {
    EXPECT_NEAR(V.row(row).norm(), unrotated.row(row).norm(), 1e-6f) << "row " << row;
  }

  Eigen::MatrixXi expected_F(8, 3);
  // clang-format off
  expected_F << 0, 1, 2,  0, 2, 3,  0, 3, 4,  0, 4, 1,
                5, 1, 2,  5, 2, 3,  5, 3, 4,  5, 4, 1;
  // clang-format on
  EXPECT_EQ(F, expected_F);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoneMeshTest,
    ::testing::Values(
        BoneCase{"along_z", 1.0f, {0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1}, {0.1f, 0.1f, 0.2f}},
        BoneCase{"along_x",
                 1.0f,
                 {1, 0, 0},
                 {0, kHalfSqrt2, 0, kHalfSqrt2},
                 {1, 0, 0},
                 {0.2f, 0.1f, -0.1f}},
        // Opposite directions take the half-turn branch about (0, -1, 0).
        BoneCase{"against_z", 2.0f, {0, 0, -1}, {0, -1, 0, 0}, {0, 0, -2}, {-0.2f, 0.2f, -0.4f}},
        // No direction: the identity, the mesh points along +z.
        BoneCase{"zero_direction", 1.0f, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1}, {0.1f, 0.1f, 0.2f}},
        // Only the length sets the size; the direction is normalised.
        BoneCase{"long_direction",
                 0.5f,
                 {5, 0, 0},
                 {0, kHalfSqrt2, 0, kHalfSqrt2},
                 {0.5f, 0, 0},
                 {0.1f, 0.05f, -0.05f}}),
    [](const ::testing::TestParamInfo<BoneCase>& info) { return info.param.name; });

TEST(MeshTest, BoneAlongZIsExactlyUnrotated) {
  Eigen::MatrixXf V;
  Eigen::MatrixXi F;
  MakeBoneMesh(V, F, 1.0f, Eigen::Vector3f(0, 0, 1));
  EXPECT_EQ(V, UnrotatedBone(1.0f));
}

TEST(MeshTest, OppositeVectorsTurnAboutAPerpendicularAxis) {
  // (1, 0, 0) x a' vanishes for a' = +x, so the fallback (0, 1, 0) x a' = (0, 0, -1) is used.
  const Eigen::Quaternionf q =
      QuaternionFromTwoVectors(Eigen::Vector3f(1, 0, 0), Eigen::Vector3f(-1, 0, 0));
  EXPECT_EQ(q.coeffs(), Eigen::Vector4f(0, 0, -1, 0));
  EXPECT_TRUE((q * Eigen::Vector3f(1, 0, 0)).isApprox(Eigen::Vector3f(-1, 0, 0)));

  // A general pair: the result turns the direction of a onto that of b.
  const Eigen::Vector3f a(1, 2, 3);
  const Eigen::Vector3f b(-2, 0.5f, 1);
  const Eigen::Quaternionf r = QuaternionFromTwoVectors(a, b);
  EXPECT_NEAR(r.norm(), 1.0f, 1e-6f);
  EXPECT_TRUE((r * a.normalized()).isApprox(b.normalized(), 1e-5f));
}

}  // namespace
}  // namespace tallowin
