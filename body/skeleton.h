#pragma once

#include <Eigen/Core>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/pose.h"

namespace tallowin {

// One named joint. A joint knows its parent only by name, so the shared pointers between
// joints form no cycle.
struct Joint {
  explicit Joint(std::string joint_name);
  // Frees the subtree that only this joint holds without recursion, so that a chain of any
  // depth cannot exhaust the stack; children that another holder keeps stay whole.
  ~Joint();
  Joint(const Joint&) = default;
  Joint& operator=(const Joint&) = default;

  std::string GetName() const { return name; }
  Pose GetLocalPose() const { return local_pose; }
  Pose GetGlobalPose() const { return global_pose; }

  std::string name;
  std::string parent_name;  // empty for "root"
  std::vector<std::shared_ptr<Joint>> children;
  Pose local_pose;   // in the parent's frame
  Pose global_pose;  // in the skeleton's frame (z up, metres)
};

// The link from a parent joint to one of its children, with a mesh built in the parent's frame
// from the child's rest offset.
struct Bone {
  Bone(std::string bone_name, std::shared_ptr<Joint> parent_joint,
       std::shared_ptr<Joint> child_joint);

  // The pose at which the mesh is drawn: the parent's global pose.
  Pose GetGlobalPose() const;
  void BuildMesh();

  std::string name;  // "<parent>-><child>"
  std::shared_ptr<Joint> parent;
  std::shared_ptr<Joint> child;
  float length = 0.0f;                                  // rest distance, metres
  Eigen::Vector3f direction = Eigen::Vector3f::Zero();  // unit, parent frame; zero if length 0
  Eigen::MatrixXf vertices;                             // n x 3
  Eigen::MatrixXi faces;                                // m x 3, 0-based
};

// A tree of joints under "root", built once from a skeleton definition. A definition that is
// not a well-formed tree with a complete rest pose ends the process with a message on standard
// error and exit code -1.
//
// Threading: no lock. Build and move a skeleton on one thread (the main thread).
class Skeleton {
 public:
  explicit Skeleton(const nlohmann::json& config);
  // Reads the definition from a file; a file that cannot be opened ends the process (-1).
  explicit Skeleton(const std::string& path);
  // A string literal would otherwise convert equally well to a path and to a JSON value.
  explicit Skeleton(const char* path) : Skeleton(std::string(path)) {}

  void ParseConfig(const nlohmann::json& config);
  // false: every local pose from the global poses; true: local rotations only.
  void ComputeLocalPoses(bool rotation_only);
  void Print() const;
  void SortDepthFirst();
  void VisitDepthFirst(const std::shared_ptr<Joint>& joint);
  void BuildBones();

  // Forward kinematics.
  void UpdateGlobalPoses();
  // Recomputes the global poses of the subtree below `joint`; `joint` itself is not changed.
  void UpdateChildPoses(const std::shared_ptr<Joint>& joint);
  void SetRootPosition(const Eigen::Vector3d& p_W_root);
  // Map from joint name to world-frame rotation. Joints without an entry keep their rotation
  // relative to their parent; unknown names are ignored.
  void SetGlobalRotations(const std::map<std::string, Eigen::Matrix3d>& R_W_joint);
  // Writes every joint's pose under its name: global poses into `poses.first`, local poses into
  // `poses.second`. Entries under other names are kept.
  void GetJointPoses(
      std::pair<std::map<std::string, Pose>, std::map<std::string, Pose>>& poses) const;

  // Declared in this order so that they are released as root, depth_first_order, bones, joints.
  std::unordered_map<std::string, std::shared_ptr<Joint>> joints;
  std::vector<std::shared_ptr<Bone>> bones;
  std::vector<std::shared_ptr<Joint>> depth_first_order;
  std::shared_ptr<Joint> root;
};

}  // namespace tallowin
