#include "geometry/pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tallowin {
namespace {

constexpr double kHalfSqrt2 = 0.70710678118654752;

Eigen::Matrix3d QuarterTurnAboutZ() {
  Eigen::Matrix3d R;
  R << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  return R;
}

void ExpectQuaternionNear(const Eigen::Quaterniond& q, double x, double y, double z, double w) {
  EXPECT_NEAR(q.x(), x, 1e-12);
  EXPECT_NEAR(q.y(), y, 1e-12);
  EXPECT_NEAR(q.z(), z, 1e-12);
  EXPECT_NEAR(q.w(), w, 1e-12);
}

TEST(PoseTest, DefaultIsIdentity) {
  const Pose pose;
  EXPECT_TRUE(pose.GetMatrix().isIdentity());
  EXPECT_EQ(pose.GetQuaternion().coeffs(), Eigen::Vector4d(0, 0, 0, 1));
}

TEST(PoseTest, RotationAndTranslationFillTheirBlocks) {
  const Pose pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 2, 3));
  Eigen::Matrix4d expected = Eigen::Matrix4d::Identity();
  expected.col(3) << 1, 2, 3, 1;
  EXPECT_EQ(pose.GetMatrix(), expected);
  EXPECT_EQ(pose.GetQuaternion().coeffs(), Eigen::Vector4d(0, 0, 0, 1));

  // Each setter touches only its own block.
  Pose moved;
  moved.SetTranslation(Eigen::Vector3d(4, 5, 6));
  moved.SetRotation(QuarterTurnAboutZ());
  EXPECT_EQ(moved.GetTranslation(), Eigen::Vector3d(4, 5, 6));
  EXPECT_EQ(moved.GetRotation(), QuarterTurnAboutZ());
  ExpectQuaternionNear(moved.GetQuaternion(), 0, 0, kHalfSqrt2, kHalfSqrt2);
  moved.SetTranslation(Eigen::Vector3d(7, 8, 9));
  ExpectQuaternionNear(moved.GetQuaternion(), 0, 0, kHalfSqrt2, kHalfSqrt2);
  EXPECT_EQ(moved.GetRotation(), QuarterTurnAboutZ());
}

TEST(PoseTest, ProductPutsThisPoseOnTheLeft) {
  const Pose a(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 0, 0));
  const Pose b(QuarterTurnAboutZ(), Eigen::Vector3d::Zero());

  const Pose ab = a * b;
  const Pose ba = b * a;
  EXPECT_TRUE(ab.GetTranslation().isApprox(Eigen::Vector3d(1, 0, 0)));
  EXPECT_TRUE(ba.GetTranslation().isApprox(Eigen::Vector3d(0, 1, 0)));
  EXPECT_TRUE(ab.GetRotation().isApprox(QuarterTurnAboutZ()));
  EXPECT_TRUE(ba.GetRotation().isApprox(QuarterTurnAboutZ()));
  ExpectQuaternionNear(ab.GetQuaternion(), 0, 0, kHalfSqrt2, kHalfSqrt2);
  ExpectQuaternionNear(ba.GetQuaternion(), 0, 0, kHalfSqrt2, kHalfSqrt2);

  // Assigning a product back to its left operand, and squaring a pose, are well defined.
  Pose c = b;
  c = c * c;
  EXPECT_TRUE(c.GetRotation().isApprox(QuarterTurnAboutZ() * QuarterTurnAboutZ()));
  ExpectQuaternionNear(c.GetQuaternion(), 0, 0, 1, 0);
}

TEST(PoseTest, InverseOfTurnedAndMovedPose) {
  const Pose pose(QuarterTurnAboutZ(), Eigen::Vector3d(1, 0, 0));
  const Pose inverse = pose.Inverse();
  EXPECT_NEAR((inverse.GetTranslation() - Eigen::Vector3d(0, 1, 0)).norm(), 0.0, 1e-12);
  ExpectQuaternionNear(inverse.GetQuaternion(), 0, 0, -kHalfSqrt2, kHalfSqrt2);
  EXPECT_TRUE((pose * inverse).GetMatrix().isIdentity(1e-12));
  EXPECT_TRUE((inverse * pose).GetMatrix().isIdentity(1e-12));
}

TEST(PoseTest, InverseOfDriftedRotationIsExact) {
  // A slightly non-orthonormal block: the transpose would not undo it, the true inverse does.
  Eigen::Matrix3d R = QuarterTurnAboutZ();
  R(0, 0) = 0.01;
  R(2, 2) = 1.02;
  const Pose pose(R, Eigen::Vector3d(0.5, -2, 3));
  EXPECT_TRUE((pose * pose.Inverse()).GetMatrix().isIdentity(1e-12));
}

TEST(PoseTest, InverseOfSingularMatrixIsNonFinite) {
  Eigen::Matrix4d singular = Eigen::Matrix4d::Identity();
  singular(1, 1) = 0.0;
  const Pose inverse = Pose(singular).Inverse();
  EXPECT_FALSE(inverse.GetMatrix().allFinite());
  EXPECT_FALSE(inverse.GetQuaternion().coeffs().allFinite());
}

struct QuaternionCase {
  const char* name;
  Eigen::Matrix3d R;
  Eigen::Vector4d expected_xyzw;
};

class QuaternionFromRotationTest : public ::testing::TestWithParam<QuaternionCase> {};

TEST_P(QuaternionFromRotationTest, BranchFixesTheSign) {
  const QuaternionCase& c = GetParam();
  const Eigen::Quaterniond q = QuaternionFromRotation(c.R);
  EXPECT_NEAR((q.coeffs() - c.expected_xyzw).norm(), 0.0, 1e-12)
      << "got " << q.coeffs().transpose();
}

Eigen::Matrix3d Diagonal(double a, double b, double c) {
  return Eigen::Vector3d(a, b, c).asDiagonal();
}

Eigen::Matrix3d TraceZeroRotation() {
  // A rotation of 120 degrees about (1, 1, 1) permutes the axes: trace exactly 0.
  Eigen::Matrix3d R;
  R << 0, 0, 1, 1, 0, 0, 0, 1, 0;
  return R;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuaternionFromRotationTest,
    ::testing::Values(
        QuaternionCase{"identity", Eigen::Matrix3d::Identity(), Eigen::Vector4d(0, 0, 0, 1)},
        QuaternionCase{"half_turn_x", Diagonal(1, -1, -1), Eigen::Vector4d(1, 0, 0, 0)},
        QuaternionCase{"half_turn_y", Diagonal(-1, 1, -1), Eigen::Vector4d(0, 1, 0, 0)},
        QuaternionCase{"half_turn_z", Diagonal(-1, -1, 1), Eigen::Vector4d(0, 0, 1, 0)},
        QuaternionCase{"quarter_turn_z", QuarterTurnAboutZ(),
                       Eigen::Vector4d(0, 0, kHalfSqrt2, kHalfSqrt2)},
        // Trace exactly 0; here both branches happen to agree.
        QuaternionCase{"trace_zero", TraceZeroRotation(), Eigen::Vector4d(0.5, 0.5, 0.5, 0.5)},
        // Rotation of -120 degrees about (1, 1, 1), trace 0: the diagonal branch keeps x > 0 and
        // therefore w < 0, which the trace branch (w > 0) can never give.
        QuaternionCase{"trace_zero_negative_w", TraceZeroRotation().transpose(),
                       Eigen::Vector4d(0.5, 0.5, 0.5, -0.5)}),
    [](const ::testing::TestParamInfo<QuaternionCase>& info) { return info.param.name; });

TEST(PoseTest, AssignRecomputesTheQuaternionWhileCopyKeepsIt) {
  // Through the public interface the cache always equals the conversion of the matrix, so the
  // two differ only in where the quaternion comes from: copy takes the other's bits unchanged,
  // Assign recomputes them from the matrix. A drifted block shows both paths give sound results.
  Eigen::Matrix3d R = QuarterTurnAboutZ();
  R(2, 2) = 1.1;
  const Pose source(R, Eigen::Vector3d(1, 2, 3));

  Pose copied;
  copied = source;
  EXPECT_EQ(copied.GetMatrix(), source.GetMatrix());
  EXPECT_EQ(copied.GetQuaternion().coeffs(), source.GetQuaternion().coeffs());

  Pose assigned(Diagonal(-1, -1, 1), Eigen::Vector3d(7, 8, 9));
  assigned.Assign(source);
  EXPECT_EQ(assigned.GetMatrix(), source.GetMatrix());
  EXPECT_EQ(assigned.GetQuaternion().coeffs(), QuaternionFromRotation(R).coeffs());
}

}  // namespace
}  // namespace tallowin
