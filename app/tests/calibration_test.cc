#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cstring>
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
  // Without `push` nothing is sent between the poses.
  std::string CalibrateFrom(int id, const Eigen::Quaterniond& q_T, const Eigen::Quaterniond& q_S,
                            std::string* error = nullptr, bool push = true) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    if (push) PushOrientation(tracker(id), q_T);
    server_->SetTPose();
    if (push) PushOrientation(tracker(id), q_S);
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
      {"NaN record", Eigen::Quaterniond(nan, 0, 0, 0), turn,
       "zero, tiny or non-finite pose record"},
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
    EXPECT_NE(out.find("Calibrate: no tracker was calibrated: no body tracker with both records "
                       "gives a mounting rotation\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Calibrate Success!"), std::string::npos) << out;
  }
}

// A tracker worn at an angle, on a segment that the S-pose swings about its sideways axis. The
// device is fixed on the segment, device = joint x mounting offset, in a reference frame whose
// z axis is up and whose heading is the tracker's own:
//   T-pose: R_ref_device = Rz(heading) * R_joint_device
//   S-pose: R_ref_device = Rz(heading) * Ry(swing) * R_joint_device
// (the thigh trackers swing about -y). Calibration must find R_joint_device again, and the
// solve must then turn the joint exactly as the segment turns.
TEST_F(CalibrationTest, ATrackerWornAtAnAngleGivesItsMountingRotation) {
  const Eigen::Vector3d y = Eigen::Vector3d::UnitY(), z = Eigen::Vector3d::UnitZ();
  struct Case {
    int id;
    Eigen::Quaterniond R_joint_device;
    double heading_deg, swing_deg;
  } const cases[] = {
      {3, Turn(35, Eigen::Vector3d(1, -2, 0.5)), 0, 60},
      {4, Turn(70, Eigen::Vector3d(0.3, 1, 1)), -40, 90},
      {6, Turn(120, Eigen::Vector3d(-1, 0.2, 0.4)), 150, 45},
      {10, Turn(20, Eigen::Vector3d(1, 0, 0)) * Turn(80, z), 75, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Eigen::Quaterniond heading = Turn(c.heading_deg, z);
    const Eigen::Vector3d swing_axis = c.id == 4 || c.id == 5 ? Eigen::Vector3d(-y) : y;
    const Eigen::Quaterniond q_T = heading * c.R_joint_device;
    const Eigen::Quaterniond q_S = heading * Turn(c.swing_deg, swing_axis) * c.R_joint_device;
    const std::string out = CalibrateFrom(c.id, q_T, q_S);
    EXPECT_TRUE(tracker(c.id).GetBindingPose().GetRotation().isApprox(
        c.R_joint_device.toRotationMatrix(), 1e-9))
        << tracker(c.id).GetBindingPose().GetRotation();
    EXPECT_EQ(out.find("bad theta"), std::string::npos) << out;

    // The segment turned by G in its own frame: the joint's world rotation is G (the body frame
    // is the identity here: no HMD at the T-pose).
    const Eigen::Quaterniond G = Turn(50, Eigen::Vector3d(2, -1, 3));
    PushOrientation(tracker(c.id), heading * G * c.R_joint_device);
    server_->SolveBody();
    const std::string& joint = tracker(c.id).GetBindingJoint()->GetName();
    EXPECT_TRUE(skeleton().joints.at(joint)->GetGlobalPose().GetRotation().isApprox(
        G.toRotationMatrix(), 1e-9))
        << joint;
  }
}

// A calibration that calibrated no tracker says so instead of reporting a success; the solve is
// switched on all the same, as after any calibration.
TEST_F(CalibrationTest, WhenNoTrackerIsCalibratedItSaysSoInsteadOfSuccess) {
  const std::string no_record =
      "Calibrate: no tracker was calibrated: no body tracker has both a T-pose and an S-pose "
      "record\n";
  struct Case {
    const char* what;
    int id;  // the one tracker that sends, or -1
    const char* out;
    const char* error;
  } const cases[] = {
      {"no tracker sends", -1, no_record.c_str(), ""},
      // The HMD is no body tracker, even with orientation samples.
      {"only the HMD sends orientations", 0, no_record.c_str(), ""},
      {"only a tracker without a joint sends", 9,
       "Calibrate: no tracker was calibrated: no body tracker with both records gives a "
       "mounting rotation\n",
       "RightFoot, cannot calibrate: no binding joint, mounting offset kept!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.reset();
    MakeServer();
    // A skeleton without the joint of RightFoot leaves it unbound.
    tracker(9).SetBindingJoint(nullptr);
    const Pose offset = tracker(9).GetBindingPose();
    std::string error;
    const std::string out = CalibrateFrom(std::max(c.id, 0), Eigen::Quaterniond::Identity(),
                                          Turn(60, Eigen::Vector3d::UnitY()), &error, c.id >= 0);
    // The line closes the calibration's output, in place of the success.
    ASSERT_GE(out.size(), std::strlen(c.out)) << out;
    EXPECT_EQ(out.substr(out.size() - std::strlen(c.out)), c.out) << out;
    EXPECT_EQ(out.find("Calibrate Success!"), std::string::npos) << out;
    EXPECT_EQ(out.find("tracker: "), std::string::npos) << out;
    if (*c.error == '\0') {
      EXPECT_EQ(error.find("cannot calibrate"), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_TRUE(Access::calibrated(*server_));
    EXPECT_EQ(tracker(9).GetBindingPose().GetMatrix(), offset.GetMatrix());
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
