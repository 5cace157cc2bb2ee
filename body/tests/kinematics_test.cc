/*
 * Checks the forward kinematics of Skeleton on the human skeleton from the run folder. The fixture
 * loads that skeleton and moves its root off the origin. It then snapshots every joint's global
 * and local poses through GetJointPoses, whose pair holds global poses first and local poses
 * second. Each test drives SetGlobalRotations or SetRootPosition and compares joint and bone poses
 * with values computed by hand from that snapshot.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <map>
#include <string>
#include <utility>

#include "body/skeleton.h"
#include "body/tests/test_files.h"

namespace tallowin {
namespace {

using PoseMaps = std::pair<std::map<std::string, Pose>, std::map<std::string, Pose>>;

// Normalises the axis, because Eigen's AngleAxis expects a unit axis and the tests pass axes such
// as (1, 2, 3).
Eigen::Matrix3d Rotation(double angle, const Eigen::Vector3d& axis) {
  return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

Eigen::Vector3d Position(const Skeleton& skeleton, const std::string& joint) {
  return skeleton.joints.at(joint)->global_pose.GetTranslation();
}

Eigen::Matrix3d GlobalRotation(const Skeleton& skeleton, const std::string& joint) {
  return skeleton.joints.at(joint)->global_pose.GetRotation();
}

// The shipped human skeleton, moved off the origin so that turns about the root are visible.
class Kinematics : public testing::Test {
 protected:
  // The root is moved before the snapshot, so the rest poses already include the offset. A
  // rotation about the root is then visibly different from one about the origin.
  Kinematics() : skeleton(RunFile("default_human_joints.json")) {
    skeleton.SetRootPosition(Eigen::Vector3d(0.5, -1.0, 0.25));
    skeleton.GetJointPoses(rest);
  }

  void ExpectAllPosesAtRest() const {
    for (const auto& entry : skeleton.joints) {
      const Joint& joint = *entry.second;
      EXPECT_TRUE(
          joint.global_pose.GetMatrix().isApprox(rest.first.at(entry.first).GetMatrix(), 1e-12))
          << entry.first;
      EXPECT_TRUE(
          joint.local_pose.GetMatrix().isApprox(rest.second.at(entry.first).GetMatrix(), 1e-12))
          << entry.first;
    }
  }

  Eigen::Vector3d RestPosition(const std::string& joint) const {
    return rest.first.at(joint).GetTranslation();
  }

  Skeleton skeleton;
  PoseMaps rest;
};

TEST_F(Kinematics, NothingToApplyChangesNothing) {
  skeleton.UpdateGlobalPoses();
  ExpectAllPosesAtRest();
  skeleton.SetGlobalRotations({});
  ExpectAllPosesAtRest();
  // "tail" is not a joint of this skeleton, so an unknown name is ignored rather than treated as
  // an error.
  skeleton.SetGlobalRotations({{"tail", Rotation(1.0, Eigen::Vector3d::UnitZ())}});
  ExpectAllPosesAtRest();
}

TEST_F(Kinematics, RootEntryTurnsTheBodyRigidlyAboutTheRoot) {
  const Eigen::Matrix3d R_W_root = Rotation(0.7, Eigen::Vector3d(1, 2, 3));
  skeleton.SetGlobalRotations({{"root", R_W_root}});
  const Eigen::Vector3d p_W_root = RestPosition("root");
  for (const auto& entry : skeleton.joints) {
    // Every joint takes the root's rotation as its global rotation. This also shows that no joint
    // carries a rest rotation of its own.
    EXPECT_TRUE(GlobalRotation(skeleton, entry.first).isApprox(R_W_root, 1e-12)) << entry.first;
    // Positions turn about the root, not the origin: p = p_root + R (p_rest - p_root).
    const Eigen::Vector3d expected = p_W_root + R_W_root * (RestPosition(entry.first) - p_W_root);
    EXPECT_TRUE(Position(skeleton, entry.first).isApprox(expected, 1e-12)) << entry.first;
  }
}

TEST_F(Kinematics, LeafEntryTurnsOnlyTheLeafAndMovesNothing) {
  const Eigen::Matrix3d R_W_toe = Rotation(1.2, Eigen::Vector3d(0, 1, 1));
  skeleton.SetGlobalRotations({{"left_toe", R_W_toe}});
  for (const auto& entry : skeleton.joints) {
    // Turning the toe moves no position and changes no other joint's rotation; every other joint
    // stays at the identity.
    EXPECT_TRUE(Position(skeleton, entry.first).isApprox(RestPosition(entry.first), 1e-12))
        << entry.first;
    const Eigen::Matrix3d expected =
        entry.first == "left_toe" ? R_W_toe : Eigen::Matrix3d::Identity();
    EXPECT_TRUE(GlobalRotation(skeleton, entry.first).isApprox(expected, 1e-12)) << entry.first;
  }
}

TEST_F(Kinematics, DescendantsKeepTheirRelativeRotationAndSwingWithTheirAncestor) {
  const Eigen::Matrix3d R_W_hip = Rotation(0.4, Eigen::Vector3d::UnitY());
  const Eigen::Matrix3d R_W_knee = Rotation(-0.9, Eigen::Vector3d::UnitY());
  skeleton.SetGlobalRotations({{"left_hip", R_W_hip}, {"left_knee", R_W_knee}});
  // The ankle has no entry of its own, so it follows the knee and takes the knee's global
  // rotation.
  EXPECT_TRUE(GlobalRotation(skeleton, "left_ankle").isApprox(R_W_knee, 1e-12));

  // A later call drives only the hip: the knee keeps its bend relative to the hip.
  const Eigen::Matrix3d R_W_hip_later = Rotation(-0.3, Eigen::Vector3d(1, 1, 0));
  skeleton.SetGlobalRotations({{"left_hip", R_W_hip_later}});
  // The knee keeps its rotation relative to the hip, R_hip^T R_knee. Its new global rotation is
  // the later hip rotation times that relative rotation.
  const Eigen::Matrix3d R_W_knee_later = R_W_hip_later * R_W_hip.transpose() * R_W_knee;
  EXPECT_TRUE(GlobalRotation(skeleton, "left_knee").isApprox(R_W_knee_later, 1e-12));
  EXPECT_TRUE(GlobalRotation(skeleton, "left_toe").isApprox(R_W_knee_later, 1e-12));

  const Eigen::Vector3d p_W_hip = RestPosition("left_hip");
  // Positions chain down the leg: the knee swings about the hip by the hip's rotation, and the
  // ankle swings about the knee by the knee's rotation.
  const Eigen::Vector3d p_W_knee = p_W_hip + R_W_hip_later * (RestPosition("left_knee") - p_W_hip);
  const Eigen::Vector3d p_W_ankle =
      p_W_knee + R_W_knee_later * (RestPosition("left_ankle") - RestPosition("left_knee"));
  EXPECT_TRUE(Position(skeleton, "left_hip").isApprox(p_W_hip, 1e-12));
  EXPECT_TRUE(Position(skeleton, "left_knee").isApprox(p_W_knee, 1e-12));
  EXPECT_TRUE(Position(skeleton, "left_ankle").isApprox(p_W_ankle, 1e-12));
  EXPECT_TRUE(Position(skeleton, "right_knee").isApprox(RestPosition("right_knee"), 1e-12));
}

TEST_F(Kinematics, RootPositionMovesEveryJointByTheSameVector) {
  skeleton.SetGlobalRotations({{"spine", Rotation(0.5, Eigen::Vector3d::UnitX())},
                               {"right_elbow", Rotation(1.0, Eigen::Vector3d::UnitZ())}});
  PoseMaps before;
  skeleton.GetJointPoses(before);
  const Eigen::Vector3d p_W_root(-2.0, 3.0, 0.1);
  skeleton.SetRootPosition(p_W_root);
  const Eigen::Vector3d shift = p_W_root - before.first.at("root").GetTranslation();
  // The root lands exactly on the given point with no rounding. Every other joint moves by the
  // same shift, and its rotation is unchanged.
  EXPECT_EQ(Position(skeleton, "root"), p_W_root);
  for (const auto& entry : skeleton.joints) {
    const Pose& old_pose = before.first.at(entry.first);
    EXPECT_TRUE(Position(skeleton, entry.first).isApprox(old_pose.GetTranslation() + shift, 1e-12))
        << entry.first;
    EXPECT_TRUE(GlobalRotation(skeleton, entry.first).isApprox(old_pose.GetRotation(), 1e-12))
        << entry.first;
  }
}

TEST_F(Kinematics, EachBoneRunsFromItsParentToItsChild) {
  skeleton.SetGlobalRotations({{"hips", Rotation(0.3, Eigen::Vector3d(0, 0, 1))},
                               {"left_shoulder", Rotation(-1.1, Eigen::Vector3d(1, 0, 1))},
                               {"right_knee", Rotation(0.8, Eigen::Vector3d(0, 1, 0))}});
  ASSERT_EQ(skeleton.bones.size(), 21u);
  for (const auto& bone : skeleton.bones) {
    const Pose T_W_parent = bone->GetGlobalPose();
    // A bone's global pose is its parent joint's global pose, exactly.
    EXPECT_EQ(T_W_parent.GetMatrix(), bone->parent->global_pose.GetMatrix());
    // A bone's tip is its parent's global pose applied to length times direction. The looser 1e-6
    // bound covers length and direction being stored as floats.
    const Eigen::Vector3d tip_parent = (bone->length * bone->direction).cast<double>();
    const Eigen::Vector3d tip_W = (T_W_parent.GetMatrix() * tip_parent.homogeneous()).head<3>();
    EXPECT_LT((tip_W - bone->child->global_pose.GetTranslation()).norm(), 1e-6) << bone->name;
  }
}

TEST_F(Kinematics, JointPosesKeepOtherEntries) {
  PoseMaps poses;
  poses.first["tracker"] = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 2, 3));
  poses.second["hips"] = Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(9, 9, 9));
  // GetJointPoses overwrites the entries for its joints and leaves any other key alone. The extra
  // "tracker" entry makes 24 global entries, while the planted "hips" local entry is replaced.
  skeleton.GetJointPoses(poses);
  EXPECT_EQ(poses.first.size(), 24u);
  EXPECT_EQ(poses.second.size(), 23u);
  EXPECT_EQ(poses.first.at("tracker").GetTranslation(), Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(poses.second.at("hips").GetMatrix(),
            skeleton.joints.at("hips")->local_pose.GetMatrix());
}

}  // namespace
}  // namespace tallowin
