#include <Eigen/Core>
#include <Eigen/Geometry>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/tracker_server.h"
#include "app/unit_orientation.h"
#include "geometry/pose.h"

namespace tallowin {

std::optional<TrackerPoseSample> TrackerServer::ActiveHmdPose() {
  const std::shared_ptr<Tracker>& hmd = trackers_.at(0);
  TrackerPoseSample sample;
  if (hmd->IsActive() && hmd->GetLatestPose(sample)) return sample;
  return std::nullopt;
}

void TrackerServer::SolveBody() { SolveBody(ActiveHmdPose()); }

void TrackerServer::Warn(const std::string& message) { console_->Report(message, message + "\n"); }

// Turns each active body tracker's rotation since the T-pose into its joint's world rotation,
// then moves the root so that the neck lands on the head position derived from the HMD.
//
// Orientations are used as unit quaternions; a T-pose record or a sample without a sound
// orientation (zero, tiny, not finite) counts as none. A rotation that is still not finite is
// left out of the map: once in the skeleton it would spread to every joint below and to the
// outgoing message for the rest of the run. The messages repeat every frame while their cause
// lasts, so they go through the console's repeat limit.
void TrackerServer::SolveBody(const std::optional<TrackerPoseSample>& hmd_pose) {
  std::map<std::string, Eigen::Matrix3d> R_W_joints;

  for (const auto& [id, tracker] : trackers_) {
    if (id == 0 || !tracker->IsActive()) continue;
    const auto t_pose = t_pose_quats_.find(id);
    if (t_pose == t_pose_quats_.end()) {
      Warn(tracker->GetName() + ", no t-pose quat!");
      continue;
    }
    const std::optional<Eigen::Quaterniond> q_T = UnitOrientation(t_pose->second);
    if (!q_T) {
      Warn(tracker->GetName() + ", t-pose quat is zero, tiny or not finite!");
      continue;
    }
    TrackerOrientationSample sample;
    if (!tracker->GetLatestOrientation(sample)) continue;
    const std::optional<Eigen::Quaterniond> q = UnitOrientation(sample.orientation);
    if (!q) continue;

    const Eigen::Quaterniond q_rel = q_T->conjugate() * *q;
    const Eigen::Matrix3d R_rel = q_rel.toRotationMatrix();

    const std::shared_ptr<Joint> joint = tracker->GetBindingJoint();
    if (!joint) {
      Warn(tracker->GetName() + ", no binding joint!");
      continue;
    }
    const Eigen::Matrix3d R_off = tracker->GetBindingPose().GetRotation();
    const Eigen::Matrix3d R_joint = R_W_body_ * ((R_off * R_rel) * R_off.transpose());
    if (!R_joint.allFinite()) {
      Warn(tracker->GetName() + ", rotation is not finite, sample skipped!");
      continue;
    }
    R_W_joints[joint->GetName()] = R_joint;
  }

  // The head entry comes after the loop so that it wins over a body tracker on the same joint.
  const std::shared_ptr<Tracker>& hmd = trackers_.at(0);
  std::shared_ptr<Joint> head_joint;
  Pose T_W_head;
  if (hmd_pose) {
    head_joint = hmd->GetBindingJoint();
    const Pose T_W_hmd(hmd_pose->rotation, hmd_pose->position);
    T_W_head = T_W_hmd * hmd->GetBindingPose().Inverse();
    if (!head_joint) {
      Warn(hmd->GetName() + ", no binding joint, the body does not follow the head!");
    } else if (!T_W_head.GetMatrix().allFinite()) {
      Warn(hmd->GetName() + ", head pose is not finite, sample skipped!");
      head_joint.reset();
    } else {
      R_W_joints[head_joint->GetName()] = T_W_head.GetRotation();
    }
  }

  skeleton_->SetGlobalRotations(R_W_joints);

  if (head_joint) {
    const Eigen::Vector3d p_W_neck = head_joint->GetGlobalPose().GetTranslation();
    const Eigen::Vector3d p_W_root = skeleton_->root->GetGlobalPose().GetTranslation();
    const Eigen::Vector3d p_W_head = T_W_head.GetTranslation();
    skeleton_->SetRootPosition(p_W_root + (p_W_head - p_W_neck));
  }
}

}  // namespace tallowin
