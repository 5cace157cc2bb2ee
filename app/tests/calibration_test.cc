#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <limits>
#include <string>

#include "app/tests/frame_test.h"

namespace tallowin {
namespace {

Eigen::Matrix3d Rows(const Eigen::Vector3d& r0, const Eigen::Vector3d& r1,
                     const Eigen::Vector3d& r2) {
  Eigen::Matrix3d M;
  M << r0.transpose(), r1.transpose(), r2.transpose();
  return M;
}

class CalibrationTest : public FrameTest {
 protected:
  // Takes both poses with tracker `id` at q_T and then q_S, and calibrates; returns stdout.
  std::string CalibrateFrom(int id, const Eigen::Quaterniond& q_T, const Eigen::Quaterniond& q_S,
                            std::string* error = nullptr) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    PushOrientation(tracker(id), q_T);
    server_->SetTPose();
    PushOrientation(tracker(id), q_S);
    server_->SetSPose();
    EXPECT_TRUE(server_->Calibrate());
    Access::FlushConsole(*server_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (error) *error = err;
    return ::testing::internal::GetCapturedStdout();
  }
};

// The worked example: a 90 degree turn about the tracker's x axis between the two poses.
TEST_F(CalibrationTest, ATurnAboutXGivesTheMountingRotation) {
  const Eigen::Vector3d x = Eigen::Vector3d::UnitX(), y = Eigen::Vector3d::UnitY(),
                        z = Eigen::Vector3d::UnitZ();
  const Eigen::Matrix3d M = Rows(-y, x, z);
  const Eigen::Matrix3d M_leg = Rows(y, -x, z);  // the thigh trackers' axis is reversed
  const Eigen::Quaterniond turn = Turn(90, x);
  const Eigen::Quaterniond heading = Turn(30, z);
  const Eigen::Quaterniond negated_turn(-turn.w(), -turn.x(), -turn.y(), -turn.z());
  struct Case {
    int id;
    Eigen::Quaterniond q_T, q_S;
    Eigen::Matrix3d M;
  } const cases[] = {
      {3, Eigen::Quaterniond::Identity(), turn, M},
      {4, Eigen::Quaterniond::Identity(), turn, M_leg},
      {5, Eigen::Quaterniond::Identity(), turn, M_leg},
      // q_S and -q_S are the same orientation.
      {6, Eigen::Quaterniond::Identity(), negated_turn, M},
      // Only the turn relative to the T-pose counts, not the heading.
      {7, heading, heading * turn, M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Eigen::Vector3d t_before = tracker(c.id).GetBindingPose().GetTranslation();
    const std::string out = CalibrateFrom(c.id, c.q_T, c.q_S);
    EXPECT_TRUE(tracker(c.id).GetBindingPose().GetRotation().isApprox(c.M, 1e-12));
    EXPECT_EQ(tracker(c.id).GetBindingPose().GetTranslation(), t_before);
    EXPECT_EQ(out.find("bad theta"), std::string::npos) << out;
    EXPECT_NE(out.find("tracker: " + tracker(c.id).GetName() + ", binding:\n"), std::string::npos);
    EXPECT_NE(out.find("Calibrate Success!\n"), std::string::npos);
  }
  EXPECT_TRUE(Access::calibrated(*server_));
}

TEST_F(CalibrationTest, ASmallTurnWarnsAndCalibratesAllTheSame) {
  const std::string out =
      CalibrateFrom(6, Eigen::Quaterniond::Identity(), Turn(5, Eigen::Vector3d::UnitX()));
  const std::string warning = "LeftAnkle, bad theta: ";
  const std::size_t at = out.find(warning);
  ASSERT_NE(at, std::string::npos) << out;
  std::size_t number_length = 0;
  EXPECT_NEAR(std::stod(out.substr(at + warning.size()), &number_length), 5.0, 1e-4);
  EXPECT_EQ(out.substr(at + warning.size() + number_length)
                .rfind(" degrees!tracker: LeftAnkle, "
                       "binding:\n",
                       0),
            0u)
      << out;
  EXPECT_FALSE(tracker(6).GetBindingPose().GetRotation().isIdentity());
}

// Where the turn gives no sound axis the tracker keeps its mounting offset and is named on
// standard error; the others are calibrated as usual.
TEST_F(CalibrationTest, ATurnWithoutASoundAxisKeepsThePreviousOffset) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Eigen::Quaterniond tilted = Eigen::Quaterniond(0.9, 0.1, 0.2, 0.3).normalized();
  const Eigen::Quaterniond zero(0, 0, 0, 0);
  const Eigen::Quaterniond turn = Turn(90, Eigen::Vector3d::UnitX());
  struct Case {
    const char* what;
    Eigen::Quaterniond q_T, q_S;
    const char* reason;
  } const cases[] = {
      {"no turn", tilted, tilted, "no turn between the T-pose and the S-pose"},
      {"turn about the vertical", Eigen::Quaterniond::Identity(),
       Turn(45, Eigen::Vector3d::UnitZ()), "turn axis is vertical"},
      {"zero T-pose record", zero, turn, "zero, tiny or non-finite pose record"},
      {"zero S-pose record", Eigen::Quaterniond::Identity(), zero,
       "zero, tiny or non-finite pose record"},
      // Finite, but its inverse is of the order of 1e38.
      {"tiny T-pose record", Eigen::Quaterniond(0, 1.18e-38, 0, 0), turn,
       "zero, tiny or non-finite pose record"},
      {"NaN record", Eigen::Quaterniond(nan, 0, 0, 0), turn, "zero, tiny or non-finite pose record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pose previous(Turn(10, Eigen::Vector3d(1, 1, 0)).toRotationMatrix(),
                        Eigen::Vector3d(0.06, 0, 0));
    tracker(3).SetBindingPose(previous);
    std::string error;
    const std::string out = CalibrateFrom(3, c.q_T, c.q_S, &error);
    EXPECT_EQ(tracker(3).GetBindingPose().GetMatrix(), previous.GetMatrix());
    EXPECT_NE(error.find(std::string("Waist, cannot calibrate: ") + c.reason +
                         ", mounting offset kept!\n"),
              std::string::npos)
        << error;
    EXPECT_EQ(out.find("bad theta"), std::string::npos) << out;
    EXPECT_EQ(out.find("tracker: Waist"), std::string::npos) << out;
    EXPECT_NE(out.find("Calibrate Success!\n"), std::string::npos);
  }
}

TEST_F(CalibrationTest, TheTPoseTakesTheBodyHeadingFromTheHead) {
  const Eigen::Matrix3d R_turned = Turn(90, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  // The head's first axis straight up: no heading.
  const Eigen::Matrix3d R_up = Turn(-90, Eigen::Vector3d::UnitY()).toRotationMatrix();
  struct Case {
    const char* what;
    bool hmd;
    Eigen::Matrix3d R_W_head;
    Eigen::Matrix3d R_W_body;  // expected; the previous one is R_turned
    const char* error;
  } const cases[] = {
      {"head turned", true, R_turned * Turn(20, Eigen::Vector3d::UnitY()).toRotationMatrix(),
       R_turned, ""},
      {"head facing up", true, R_up, R_turned, "head axis is vertical"},
      {"no HMD", false, Eigen::Matrix3d::Identity(), R_turned, "failed to get hmd pose!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.hmd) {
      const Pose T_W_hmd =
          Pose(c.R_W_head, Eigen::Vector3d(0, 0, 1.6)) * tracker(0).GetBindingPose();
      PushPose(tracker(0), T_W_hmd.GetRotation(), T_W_hmd.GetTranslation());
    } else {
      // A server whose HMD never sent anything.
      server_.reset();
      MakeServer();
      Access::R_W_body(*server_) = R_turned;
    }
    Access::t_pose_requested(*server_) = true;
    ::testing::internal::CaptureStderr();
    server_->SetTPose();
    Access::FlushConsole(*server_);
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Access::R_W_body(*server_).isApprox(c.R_W_body, 1e-12));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(Access::t_pose_set(*server_));
    EXPECT_FALSE(Access::t_pose_requested(*server_));
  }
}

}  // namespace
}  // namespace tallowin
