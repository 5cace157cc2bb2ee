#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "app/tests/frame_test.h"
#include "app/viewer_transform.h"

namespace tallowin {
namespace {

class SolveTest : public FrameTest {
 protected:
  Pose Global(const std::string& joint) { return skeleton().joints.at(joint)->GetGlobalPose(); }

  std::map<std::string, Eigen::Matrix4d> AllGlobalPoses() {
    std::map<std::string, Eigen::Matrix4d> poses;
    for (const auto& [name, joint] : skeleton().joints) {
      poses[name] = joint->GetGlobalPose().GetMatrix();
    }
    return poses;
  }

  // The HMD pose that puts the head frame at (R_W_head, p_W_head).
  void PushHead(const Eigen::Matrix3d& R_W_head, const Eigen::Vector3d& p_W_head) {
    const Pose T_W_hmd = Pose(R_W_head, p_W_head) * tracker(0).GetBindingPose();
    PushPose(tracker(0), T_W_hmd.GetRotation(), T_W_hmd.GetTranslation());
  }
};

TEST_F(SolveTest, BeforeCalibrationOnlyTheHmdModelFollowsTheHmd) {
  const auto rest = AllGlobalPoses();
  const Eigen::Matrix3d R = Turn(30, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const Eigen::Vector3d p(0.4, -0.2, 1.6);
  PushPose(tracker(0), R, p);

  server_->viewer().Show(2);

  Eigen::Matrix4d T_W_hmd = Eigen::Matrix4d::Identity();
  T_W_hmd.topLeftCorner<3, 3>() = R;
  T_W_hmd.topRightCorner<3, 1>() = p;
  EXPECT_EQ(server_->viewer().GetSurfaceMesh("Hmd")->GetTransform(), ToViewerTransform(T_W_hmd));
  EXPECT_EQ(AllGlobalPoses(), rest);
  for (const auto& bone : skeleton().bones) {
    EXPECT_EQ(server_->viewer().GetSurfaceMesh(bone->name)->GetTransform(),
              ToViewerTransform(rest.at(bone->parent->name)))
        << bone->name;
  }
}

TEST_F(SolveTest, WithOnlyTheHmdTheNeckLandsExactlyOnTheHead) {
  Access::calibrated(*server_) = true;
  const Eigen::Matrix3d R_W_head = Turn(40, Eigen::Vector3d(0.2, 0.1, 1)).toRotationMatrix();
  const Eigen::Vector3d p_W_head(1.0, 2.0, 1.5);
  PushHead(R_W_head, p_W_head);

  server_->SolveBody();

  // The head pose as the solve derives it: H = P * T_head_hmd^-1.
  TrackerPoseSample sample;
  ASSERT_TRUE(tracker(0).GetLatestPose(sample));
  const Pose H = Pose(sample.rotation, sample.position) * tracker(0).GetBindingPose().Inverse();
  EXPECT_TRUE(Global("neck").GetTranslation().isApprox(H.GetTranslation(), 1e-12));
  EXPECT_TRUE(Global("neck").GetRotation().isApprox(H.GetRotation(), 1e-12));
  // Joints without an entry keep their rotation relative to their parent.
  EXPECT_TRUE(Global("head").GetRotation().isApprox(H.GetRotation(), 1e-12));
  EXPECT_TRUE(Global("hips").GetRotation().isApprox(Eigen::Matrix3d::Identity(), 1e-12));
}

// A frame reads the HMD once, for its model and its solve: a sample that arrives in between waits
// for the next frame, and a frame that found no HMD pose leaves the root where it is.
TEST_F(SolveTest, TheSolveFollowsTheHmdPoseTheFrameRead) {
  Access::calibrated(*server_) = true;
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
  PushHead(I, Eigen::Vector3d(1.0, 0.0, 1.5));
  TrackerPoseSample read_at_frame_start;
  ASSERT_TRUE(tracker(0).GetLatestPose(read_at_frame_start));
  PushHead(I, Eigen::Vector3d(2.0, 0.0, 1.5));

  server_->SolveBody(read_at_frame_start);
  EXPECT_TRUE(Global("neck").GetTranslation().isApprox(Eigen::Vector3d(1.0, 0.0, 1.5), 1e-12));
  server_->SolveBody(std::nullopt);
  EXPECT_TRUE(Global("neck").GetTranslation().isApprox(Eigen::Vector3d(1.0, 0.0, 1.5), 1e-12));
}

TEST_F(SolveTest, WithoutTheHmdTrackersTurnTheirJointsAndTheRootStaysStill) {
  Access::calibrated(*server_) = true;
  Access::R_W_body(*server_) = Turn(90, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const Eigen::Quaterniond q_T = Turn(25, Eigen::Vector3d(1, 2, 3));
  Access::t_pose_quats(*server_)[3] = q_T;
  const Eigen::Vector3d p_root = Global("root").GetTranslation();

  // The waist tracker turned 30 degrees about its own x axis since the T-pose.
  PushOrientation(tracker(3), q_T * Turn(30, Eigen::Vector3d::UnitX()));
  server_->SolveBody();

  const Eigen::Matrix3d R_expected =
      Access::R_W_body(*server_) * Turn(30, Eigen::Vector3d::UnitX()).toRotationMatrix();
  EXPECT_TRUE(Global("hips").GetRotation().isApprox(R_expected, 1e-12));
  EXPECT_TRUE(Global("neck").GetRotation().isApprox(R_expected, 1e-12));
  EXPECT_EQ(Global("root").GetTranslation(), p_root);
}

// Reported when it starts, not in every frame: the console's repeat limit summarises the rest.
TEST_F(SolveTest, ATrackerThatCameAfterTheTPoseIsReportedWhenItStarts) {
  Access::calibrated(*server_) = true;
  PushOrientation(tracker(8), Eigen::Quaterniond::Identity());
  const auto rest = AllGlobalPoses();

  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 60; ++frame) server_->SolveBody();
  Access::FlushConsole(*server_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "LeftFoot, no t-pose quat!\n");
  EXPECT_EQ(AllGlobalPoses(), rest);
}

// Samples are used as unit quaternions. One without a sound orientation counts as no sample:
// the joint keeps its rotation relative to its parent. A huge but finite one is a rotation.
TEST_F(SolveTest, SamplesAreUsedAsUnitQuaternionsAndUnsoundOnesAsNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Eigen::Quaterniond turned = Turn(40, Eigen::Vector3d(1, 2, 3));
  struct Case {
    const char* what;
    Eigen::Quaterniond sample;
    Eigen::Matrix3d R_W_hips;  // expected; the previous frame's is that of `turned`
  } const cases[] = {
      {"NaN", Eigen::Quaterniond(nan, 0, 0, 1), turned.toRotationMatrix()},
      {"zero (a two-byte packet)", Eigen::Quaterniond(0, 0, 0, 0), turned.toRotationMatrix()},
      {"tiny", Eigen::Quaterniond(0, 1.18e-38, 0, 0), turned.toRotationMatrix()},
      {"norm 1e30", Eigen::Quaterniond(0, 1e30, 0, 0),
       Turn(180, Eigen::Vector3d::UnitX()).toRotationMatrix()},
      {"unnormalised", Eigen::Quaterniond(turned.coeffs() * 3.0), turned.toRotationMatrix()},
  };
  Access::calibrated(*server_) = true;
  Access::t_pose_quats(*server_)[3] = Eigen::Quaterniond::Identity();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PushOrientation(tracker(3), turned);
    server_->SolveBody();
    PushOrientation(tracker(3), c.sample);
    server_->SolveBody();
    EXPECT_TRUE(Global("hips").GetRotation().isApprox(c.R_W_hips, 1e-12))
        << Global("hips").GetRotation();
    for (const auto& [name, pose] : AllGlobalPoses()) EXPECT_TRUE(pose.allFinite()) << name;
  }
}

// A T-pose record without a sound orientation would turn every later sample into a rotation of
// the order of 1e38; its tracker is left out, with a message when that starts.
TEST_F(SolveTest, AnUnsoundTPoseRecordLeavesItsTrackerOut) {
  Access::calibrated(*server_) = true;
  Access::t_pose_quats(*server_)[3] = Eigen::Quaterniond(0, 1.18e-38, 0, 0);
  const auto rest = AllGlobalPoses();
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    PushOrientation(tracker(3), Eigen::Quaterniond::Identity());
    server_->SolveBody();
  }
  Access::FlushConsole(*server_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Waist, t-pose quat is zero, tiny or not finite!\n");
  EXPECT_EQ(AllGlobalPoses(), rest);
}

// A head pose that is not finite is left out, and the next good one is solved as usual.
TEST_F(SolveTest, NonFiniteHeadPosesNeverReachTheSkeleton) {
  // Every case's message in full: no repeat limit.
  server_.reset();
  TrackerServerSeams seams;
  seams.console.repeat_interval = std::chrono::milliseconds(0);
  MakeServer(std::move(seams));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Eigen::Matrix3d R_W_hmd;
    Eigen::Vector3d p_W_hmd;
  };
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
  const Case cases[] = {
      {"NaN HMD rotation", I * nan, Eigen::Vector3d(0, 0, 1.6)},
      {"NaN HMD position", I, Eigen::Vector3d(nan, 0, 1)},
  };
  Access::calibrated(*server_) = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PushPose(tracker(0), c.R_W_hmd, c.p_W_hmd);
    ::testing::internal::CaptureStderr();
    server_->SolveBody();
    Access::FlushConsole(*server_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "HMD, head pose is not finite, sample skipped!\n");
    for (const auto& [name, pose] : AllGlobalPoses()) EXPECT_TRUE(pose.allFinite()) << name;

    PushHead(I, Eigen::Vector3d(0.5, 0.5, 1.5));
    server_->SolveBody();
    EXPECT_TRUE(Global("neck").GetTranslation().isApprox(Eigen::Vector3d(0.5, 0.5, 1.5), 1e-12));
  }
}

}  // namespace
}  // namespace tallowin
