#include "body/skeleton.h"

namespace tallowin {

void Skeleton::ComputeLocalPoses(bool rotation_only) {
  for (const auto& entry : joints) {
    if (entry.first == "root") continue;
    Joint& joint = *entry.second;
    const auto parent_it = joints.find(joint.parent_name);
    if (parent_it == joints.end()) continue;
    const Joint& parent = *parent_it->second;
    if (rotation_only) {
      // The general inverse, not the transpose: rotations from the solve are not
      // re-orthonormalised, and this keeps R_W_parent * R_parent_joint == R_W_joint.
      const Eigen::Matrix3d R_parent_joint =
          parent.global_pose.GetRotation().inverse() * joint.global_pose.GetRotation();
      joint.local_pose.SetRotation(R_parent_joint);
    } else {
      joint.local_pose = parent.global_pose.Inverse() * joint.global_pose;
    }
  }
}

void Skeleton::UpdateChildPoses(const std::shared_ptr<Joint>& joint) {
  // Each child depends on its parent alone, so an explicit stack gives the same poses as the
  // recursive walk without its depth limit.
  std::vector<Joint*> stack = {joint.get()};
  while (!stack.empty()) {
    const Joint* parent = stack.back();
    stack.pop_back();
    for (const auto& child : parent->children) {
      child->global_pose = parent->global_pose * child->local_pose;
      stack.push_back(child.get());
    }
  }
}

void Skeleton::UpdateGlobalPoses() {
  const auto root_it = joints.find("root");
  if (root_it != joints.end()) UpdateChildPoses(root_it->second);
}

void Skeleton::SetRootPosition(const Eigen::Vector3d& p_W_root) {
  root->global_pose.SetTranslation(p_W_root);
  UpdateChildPoses(root);
}

void Skeleton::SetGlobalRotations(const std::map<std::string, Eigen::Matrix3d>& R_W_joint) {
  for (const auto& joint : depth_first_order) {
    const auto entry = R_W_joint.find(joint->name);
    if (entry != R_W_joint.end()) {
      joint->global_pose.SetRotation(entry->second);
    } else if (joint->name != "root") {
      // Parents come first in this order, so the parent's rotation is already this pass's.
      const Joint& parent = *joints.at(joint->parent_name);
      joint->global_pose.SetRotation(parent.global_pose.GetRotation() *
                                     joint->local_pose.GetRotation());
    }
  }
  ComputeLocalPoses(true);
  UpdateGlobalPoses();
}

void Skeleton::GetJointPoses(
    std::pair<std::map<std::string, Pose>, std::map<std::string, Pose>>& poses) const {
  for (const auto& entry : joints) {
    poses.first[entry.first] = entry.second->global_pose;
    poses.second[entry.first] = entry.second->local_pose;
  }
}

Pose Bone::GetGlobalPose() const { return parent->global_pose; }

}  // namespace tallowin
