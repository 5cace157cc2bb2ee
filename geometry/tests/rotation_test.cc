/*
 * Tests the rotation helpers against hand-worked values, Eigen's own conversions and central
 * differences. Euler triples are ordered (about z, about y, about x) and build R = Rz * Ry * Rx.
 * Expected quaternions are written as x, y, z, w to match coeffs(), while Eigen's constructor
 * takes w first and IntegrateAngularRate uses a w-first Vector4d. Several checks use exact
 * equality, which fixes the order of floating-point operations as well as the values.
 */
#include "geometry/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/pose.h"

namespace tallowin {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfSqrt2 = 0.70710678118654752;

// The axis is normalised here, so any nonzero length may be passed.
Eigen::Quaterniond AboutAxis(const Eigen::Vector3d& axis, double angle) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

// The difference is taken on raw coefficients, so q and -q, although the same rotation, do not
// match: the tests fix the sign.
void ExpectCoeffsNear(const Eigen::Quaterniond& q, const Eigen::Vector4d& expected_xyzw,
                      double tolerance = 1e-12) {
  EXPECT_NEAR((q.coeffs() - expected_xyzw).norm(), 0.0, tolerance) << q.coeffs().transpose();
}

TEST(EulerTest, QuaternionToEulerReferenceValues) {
  const Eigen::Vector3d at_rest = QuaternionToEuler(Eigen::Quaterniond::Identity());
  EXPECT_EQ(at_rest, Eigen::Vector3d(0, 0, 0));
  // The constructor takes w first, so this is a quarter turn about z, and its angle appears in
  // component 0.
  const Eigen::Vector3d quarter_z =
      QuaternionToEuler(Eigen::Quaterniond(kHalfSqrt2, 0, 0, kHalfSqrt2));
  EXPECT_NEAR((quarter_z - Eigen::Vector3d(kPi / 2, 0, 0)).norm(), 0.0, 1e-12);
}

TEST(EulerTest, PitchAtQuarterTurnIsFinite) {
  // y = w = sqrt(1/2): 2(xz - yw) rounds to just below -1, which asin alone turns into NaN.
  const double h = std::sqrt(0.5);
  // Exact equality needs the argument clamped to [-1, 1] before asin, so the result is exactly
  // asin(±1).
  for (const double sign : {1.0, -1.0}) {
    const Eigen::Vector3d euler = QuaternionToEuler(Eigen::Quaterniond(h, 0, sign * h, 0));
    ASSERT_TRUE(euler.allFinite()) << euler.transpose();
    EXPECT_EQ(euler[1], sign * kPi / 2);
  }
}

// Every pitch here lies inside (-pi/2, pi/2), where the decomposition is unique, so the angles
// come back unchanged. The triple {3.0, -1.5, -0.7} sits close to that limit.
TEST(EulerTest, RoundTripsThroughMatrixAndQuaternion) {
  const std::vector<Eigen::Vector3d> angles = {
      {0.3, 0.2, 0.1}, {-2.5, 1.2, 3.0}, {3.0, -1.5, -0.7}, {0.0, 0.0, 0.0}, {1.0, -0.4, 2.9}};
  for (const Eigen::Vector3d& euler : angles) {
    const Eigen::Matrix3d R = EulerToRotation(euler);
    EXPECT_NEAR((RotationToEuler(R) - euler).norm(), 0.0, 1e-12) << euler.transpose();
    // Both readers agree for a unit quaternion and its matrix.
    const Eigen::Quaterniond q = QuaternionFromRotation(R);
    // The quaternion path allows a looser tolerance than the direct matrix round trip.
    EXPECT_NEAR((QuaternionToEuler(q) - euler).norm(), 0.0, 1e-9) << euler.transpose();
    // Rz * Ry * Rx in that order.
    const Eigen::Matrix3d expected = (Eigen::AngleAxisd(euler[0], Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(euler[1], Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(euler[2], Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    EXPECT_TRUE(R.isApprox(expected, 1e-12));
  }
}

// For pure z rotations, both readers return theta, including 3.0 near the half turn. The
// translation column of M does not affect the result.
TEST(YawTest, YawOfTheXYZDecomposition) {
  for (const double theta : {0.0, 0.5, -1.2, 3.0}) {
    const Eigen::Quaterniond q = AboutAxis(Eigen::Vector3d::UnitZ(), theta);
    EXPECT_NEAR(YawFromQuaternion(q), theta, 1e-12);
    Eigen::Matrix4d M = Eigen::Matrix4d::Identity();
    M.topLeftCorner<3, 3>() = q.toRotationMatrix();
    M.topRightCorner<3, 1>() << 4, 5, 6;
    EXPECT_NEAR(YawFromRotation(M), theta, 1e-12);
  }
  // With pitch and roll it is the angle about z of R = Rx * Ry * Rz, not the Euler yaw.
  const Eigen::Matrix3d R = (Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitX()) *
                             Eigen::AngleAxisd(-0.3, Eigen::Vector3d::UnitY()) *
                             Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()))
                                .toRotationMatrix();
  // The expected 0.7 is the angle of the last factor Rz. The Euler reading of the same matrix
  // would give a different value in component 0.
  EXPECT_NEAR(YawFromQuaternion(Eigen::Quaterniond(R)), 0.7, 1e-12);
}

TEST(RotationVectorTest, AngleAxisAndThreshold) {
  ExpectCoeffsNear(QuaternionFromRotationVector(Eigen::Vector3d(0, 0, kPi / 2)),
                   Eigen::Vector4d(0, 0, kHalfSqrt2, kHalfSqrt2));
  const Eigen::Vector3d v(0.3, -0.2, 1.1);
  ExpectCoeffsNear(QuaternionFromRotationVector(v), AboutAxis(v, v.norm()).coeffs());
  // The vector part is (sin(a/2) / a) * v, scaled in that order, not sin(a/2) * (v / a).
  const double a = v.norm();
  // The exact comparison fixes the order: the scalar sin(a / 2) / a is formed first, then
  // multiplied into v.
  EXPECT_EQ(QuaternionFromRotationVector(v).vec(), (std::sin(a / 2.0) / a) * v);
  // Below 1e-7 exactly the identity; just above, a real (tiny) rotation.
  EXPECT_EQ(QuaternionFromRotationVector(Eigen::Vector3d(0, 5e-8, 0)).coeffs(),
            Eigen::Vector4d(0, 0, 0, 1));
  EXPECT_GT(QuaternionFromRotationVector(Eigen::Vector3d(0, 2e-7, 0)).y(), 0.0);
  // Too long for its squared norm: still a unit quaternion about the vector's own axis.
  for (const Eigen::Vector3d& huge :
       {Eigen::Vector3d(3e200, -4e200, 0), Eigen::Vector3d(0, 0, -1.7e308),
        Eigen::Vector3d(1e308, 1e308, 1e308)}) {
    // These norms overflow when squared, e.g. (1e308)^2 in double. The result must still be unit
    // and lie along the vector's axis up to sign.
    const Eigen::Quaterniond q = QuaternionFromRotationVector(huge);
    EXPECT_NEAR(q.norm(), 1.0, 1e-12) << huge.transpose();
    EXPECT_NEAR(std::abs(q.vec().normalized().dot(huge.stableNormalized())), 1.0, 1e-12)
        << huge.transpose();
  }
}

TEST(IntegrateAngularRateTest, IncrementIsTheLeftFactor) {
  const Eigen::Vector4d q_wxyz(kHalfSqrt2, kHalfSqrt2, 0, 0);  // quarter turn about x
  Eigen::Vector4d out;
  // The rate is applied as a rotation vector: pi/2 about z is a quarter turn. With qz = (w = h, z
  // = h) and qx = (w = h, x = h), qz * qx gives (w, x, y, z) = (0.5, 0.5, 0.5, 0.5). The reverse
  // product would give y = -0.5, so the expected value only matches with the increment on the
  // left.
  IntegrateAngularRate(q_wxyz, Eigen::Vector3d(0, 0, kPi / 2), out);
  EXPECT_NEAR((out - Eigen::Vector4d(0.5, 0.5, 0.5, 0.5)).norm(), 0.0, 1e-12) << out.transpose();

  // Tiny steps leave the orientation alone, apart from normalisation; the output may alias.
  Eigen::Vector4d q(2, 0, 0, 0);
  // The input (2, 0, 0, 0) is not unit, and the step falls below the rotation-vector threshold.
  // The result is therefore exactly the normalised input, written into the same vector that was
  // read.
  IntegrateAngularRate(q, Eigen::Vector3d(5e-8, 0, 0), q);
  EXPECT_EQ(q, Eigen::Vector4d(1, 0, 0, 0));
}

struct GravityCase {
  Eigen::Vector3d g;
  Eigen::Vector4d expected_xyzw;
};

TEST(GravityTest, TurnsGravityOntoPlusZWithZeroHeading) {
  // Only the direction matters: 9.81 along +z gives the identity. (0, 1, 0) needs a quarter turn
  // about +x to reach +z, and (1, 0, 0) a quarter turn about -y. The zero vector gives the
  // identity.
  const std::vector<GravityCase> cases = {
      {{0, 0, 9.81}, {0, 0, 0, 1}},
      {{0, 1, 0}, {kHalfSqrt2, 0, 0, kHalfSqrt2}},
      {{1, 0, 0}, {0, -kHalfSqrt2, 0, kHalfSqrt2}},
      {{0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const GravityCase& c : cases) {
    ExpectCoeffsNear(QuaternionFromGravity(c.g), c.expected_xyzw);
  }
  const Eigen::Vector3d g(0.5, -3.0, 8.9);
  const Eigen::Quaterniond q = QuaternionFromGravity(g);
  // q is the rotation Ry(pitch) * Rx(roll): it carries gravity onto +z and has no yaw.
  EXPECT_TRUE((q * g.normalized()).isApprox(Eigen::Vector3d::UnitZ(), 1e-12));
  // Component 0 is the angle about z, so a zero there means no heading.
  EXPECT_NEAR(QuaternionToEuler(q)[0], 0.0, 1e-12);
}

TEST(WrapAngleDiffTest, ResultLiesInClosedHalfTurn) {
  struct Case {
    double a, b, expected;
  };
  // Results are wrapped by whole turns. For example, 0.1 - (2 pi - 0.1) = 0.2 - 2 pi, which wraps
  // to 0.2. 20 pi + 0.5 loses ten turns.
  const std::vector<Case> cases = {
      {0.1, 2 * kPi - 0.1, 0.2}, {kPi, 0, kPi},       {-kPi, 0, -kPi},
      {7, 0, 7 - 2 * kPi},       {4, 0, 4 - 2 * kPi}, {-4, 0, 2 * kPi - 4},
      {0, 1.5 * kPi, 0.5 * kPi}, {1.0, 0.25, 0.75},   {20 * kPi + 0.5, 0, 0.5}};
  for (const Case& c : cases) {
    EXPECT_NEAR(WrapAngleDiff(c.a, c.b), c.expected, 1e-12) << c.a << " - " << c.b;
  }
  // Exact equality at both ends shows the range is closed at both pi and -pi. Neither end is
  // folded onto the other.
  EXPECT_EQ(WrapAngleDiff(kPi, 0), kPi);  // pi stays pi, not -pi
  EXPECT_EQ(WrapAngleDiff(-kPi, 0), -kPi);
}

TEST(SlerpTest, EndpointsMidpointAndShorterArc) {
  const Eigen::Quaterniond a = AboutAxis(Eigen::Vector3d(1, 2, 0), 0.4);
  const Eigen::Quaterniond b = AboutAxis(Eigen::Vector3d(0, 1, -1), 1.3);
  ExpectCoeffsNear(Slerp(a, b, 0.0), a.coeffs());
  ExpectCoeffsNear(Slerp(a, b, 1.0), b.coeffs());
  ExpectCoeffsNear(Slerp(a, b, 0.5), a.slerp(0.5, b).coeffs());
  // The negated target is the same rotation: the path takes the shorter arc to it.
  const Eigen::Quaterniond minus_b(-b.coeffs());
  // Coefficients are compared directly, so the result must also come out with the same sign as for
  // b.
  ExpectCoeffsNear(Slerp(a, minus_b, 0.3), Slerp(a, b, 0.3).coeffs());
  // Towards its own negation it never leaves a: the sign flip cancels the negation.
  const Eigen::Quaterniond minus_a(-a.coeffs());
  // Extrapolation with t = 1.7 stays at a too, because after the flip both endpoints are a.
  for (const double t : {0.0, 0.25, 0.5, 1.0, 1.7}) {
    ExpectCoeffsNear(Slerp(a, minus_a, t), a.coeffs());
  }
}

TEST(InterpolatePoseTest, EndpointsAndMidway) {
  Eigen::Matrix4d A = Eigen::Matrix4d::Identity();
  A.topLeftCorner<3, 3>() = AboutAxis(Eigen::Vector3d::UnitZ(), 0.2).toRotationMatrix();
  A.topRightCorner<3, 1>() << 1, 2, 3;
  Eigen::Matrix4d B = Eigen::Matrix4d::Identity();
  B.topLeftCorner<3, 3>() = AboutAxis(Eigen::Vector3d::UnitZ(), 1.0).toRotationMatrix();
  B.topRightCorner<3, 1>() << -1, 0, 5;

  EXPECT_TRUE(InterpolatePose(A, B, 0.0).isApprox(A, 1e-12));
  EXPECT_TRUE(InterpolatePose(A, B, 1.0).isApprox(B, 1e-12));
  Eigen::Matrix4d mid = Eigen::Matrix4d::Identity();
  mid.topLeftCorner<3, 3>() = AboutAxis(Eigen::Vector3d::UnitZ(), 0.6).toRotationMatrix();
  mid.topRightCorner<3, 1>() << 0, 1, 4;
  // The rotation is interpolated along the arc, 0.2 to 1.0 about z giving 0.6 at t = 0.5. The
  // translation is linear: ((1 + -1) / 2, (2 + 0) / 2, (3 + 5) / 2) = (0, 1, 4).
  EXPECT_TRUE(InterpolatePose(A, B, 0.5).isApprox(mid, 1e-12));
}

TEST(ComposePose3x4Test, MatchesTheHomogeneousProduct) {
  Eigen::Matrix4d A = Eigen::Matrix4d::Identity();
  A.topLeftCorner<3, 3>() = EulerToRotation(Eigen::Vector3d(0.3, -0.2, 1.0));
  A.topRightCorner<3, 1>() << 1, -2, 0.5;
  Eigen::Matrix4d B = Eigen::Matrix4d::Identity();
  B.topLeftCorner<3, 3>() = EulerToRotation(Eigen::Vector3d(-1.1, 0.4, 0.2));
  B.topRightCorner<3, 1>() << 0, 3, -1;
  // Both operands are 3-by-4 with an implied last row (0, 0, 0, 1), and the result is the top
  // three rows of A * B.
  const Eigen::Matrix<double, 3, 4> product = ComposePose3x4(A.topRows<3>(), B.topRows<3>());
  EXPECT_TRUE(product.isApprox((A * B).topRows<3>(), 1e-12));
}

TEST(TangentBasisTest, ReferenceCases) {
  struct Case {
    Eigen::Vector3d n, row0, row1;
  };
  // The second case is right-handed: (0, 0, 1) x (0, -1, 0) = (1, 0, 0) = n.
  const std::vector<Case> cases = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      // u vanishes and is left as it is: two zero rows.
      {{0, 0, -1}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The 7s show that even the degenerate case overwrites every entry.
    Eigen::Matrix<double, 2, 3> basis = Eigen::Matrix<double, 2, 3>::Constant(7.0);
    ComputeTangentBasis(c.n, basis);
    EXPECT_NEAR((basis.row(0).transpose() - c.row0).norm(), 0.0, 1e-15) << basis;
    EXPECT_NEAR((basis.row(1).transpose() - c.row1).norm(), 0.0, 1e-15) << basis;
  }
  // A general unit normal gets an orthonormal, right-handed frame.
  const Eigen::Vector3d n = Eigen::Vector3d(1, -2, 0.5).normalized();
  Eigen::Matrix<double, 2, 3> basis;
  ComputeTangentBasis(n, basis);
  EXPECT_NEAR(basis.row(0).norm(), 1.0, 1e-12);
  EXPECT_NEAR(basis.row(1).norm(), 1.0, 1e-12);
  EXPECT_NEAR(basis.row(0).dot(n.transpose()), 0.0, 1e-12);
  EXPECT_NEAR(basis.row(0).dot(basis.row(1)), 0.0, 1e-12);
  // row0 x row1 equals n, so the frame is right-handed.
  EXPECT_NEAR(basis.row(0).cross(basis.row(1)).dot(n.transpose()), 1.0, 1e-12);
}

TEST(NormDerivativeTest, GradientAndJacobian) {
  // At v = (0, 0, 2), the gradient of 1 / |v| is -v / |v|^3 = (0, 0, -0.25). The Jacobian of v /
  // |v| is (I - v vT / |v|^2) / |v| = diag(1, 1, 0) / 2.
  EXPECT_EQ(InverseNormGradient(Eigen::Vector3d(0, 0, 2)), Eigen::Vector3d(0, 0, -0.25));
  const Eigen::Matrix3d expected = Eigen::Vector3d(0.5, 0.5, 0).asDiagonal();
  EXPECT_EQ(NormalizeJacobian(Eigen::Vector3d(0, 0, 2)), expected);

  // Against central differences at a general point.
  const Eigen::Vector3d v(0.3, -1.2, 0.8);
  // Central differences have truncation error of order h^2 and rounding of order machine epsilon /
  // h. Both stay well under the 1e-8 tolerance.
  const double h = 1e-6;
  const Eigen::Matrix3d J = NormalizeJacobian(v);
  const Eigen::Vector3d gradient = InverseNormGradient(v);
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d step = h * Eigen::Vector3d::Unit(i);
    const Eigen::Vector3d column = ((v + step).normalized() - (v - step).normalized()) / (2 * h);
    EXPECT_NEAR((J.col(i) - column).norm(), 0.0, 1e-8) << "column " << i;
    const double partial = (1.0 / (v + step).norm() - 1.0 / (v - step).norm()) / (2 * h);
    EXPECT_NEAR(gradient[i], partial, 1e-8) << "component " << i;
  }

  // The zero vector is not special-cased, and its derivatives are not finite.
  EXPECT_FALSE(InverseNormGradient(Eigen::Vector3d::Zero()).allFinite());
  EXPECT_FALSE(NormalizeJacobian(Eigen::Vector3d::Zero()).allFinite());
}

}  // namespace
}  // namespace tallowin
