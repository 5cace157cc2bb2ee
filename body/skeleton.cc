/*
 * Builds a Skeleton from a JSON definition in a fixed order: joints and their parent links, a
 * check that they form one tree under root, rest-pose positions, then local poses, depth-first
 * order and bones. Any malformed input, including a JSON type or lookup error thrown while
 * reading, ends the process through Fail with a message. Joints hold their children by shared
 * pointer and their parent by name; the Joint destructor frees a deep chain without recursion.
 */
#include "body/skeleton.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <unordered_set>
#include <utility>

#include "body/json_file.h"
#include "geometry/mesh.h"

namespace tallowin {
namespace {

// A definition the skeleton cannot be built from is fatal: the program has no body to solve.
[[noreturn]] void Fail(const std::string& message) {
  // endl flushes the message before the process exits.
  std::cerr << message << std::endl;
  std::exit(-1);
}

[[noreturn]] void FailInvalid(const std::string& reason) {
  Fail("Invalid skeleton definition: " + reason);
}

// is_kind is a JSON type test such as &nlohmann::json::is_array; a missing key and a wrong kind
// give different messages.
const nlohmann::json& RequireMember(const nlohmann::json& object, const char* key,
                                    bool (nlohmann::json::*is_kind)() const noexcept,
                                    const char* kind) {
  const auto it = object.find(key);
  if (it == object.end()) FailInvalid(std::string("\"") + key + "\" is missing");
  if (!((*it).*is_kind)()) FailInvalid(std::string("\"") + key + "\" is not " + kind);
  return *it;
}

// Steps 1 to 3 of the reader: the joints and their tree. Returns the joint names in definition
// order (each once) so that later checks report in a stable order.
std::vector<std::string> ReadJointsAndHierarchy(const nlohmann::json& config, Skeleton& skeleton) {
  std::cout << "creating joints ..." << std::endl;
  if (!config.is_object()) FailInvalid("the top level is not a JSON object");
  std::vector<std::string> names;
  for (const nlohmann::json& entry :
       RequireMember(config, "joints", &nlohmann::json::is_array, "an array")) {
    const std::string name = entry.get<std::string>();
    // A repeated name is listed once but its map entry is replaced by a fresh joint; a non-string
    // entry throws a type error that ParseConfig reports.
    if (skeleton.joints.count(name) == 0) names.push_back(name);
    skeleton.joints[name] = std::make_shared<Joint>(name);
  }

  const auto root_it = skeleton.joints.find("root");
  if (root_it == skeleton.joints.end()) Fail("A skeleton must contain a root joint!");
  skeleton.root = root_it->second;

  std::cout << "setting hierarchy ..." << std::endl;
  for (const nlohmann::json& entry :
       RequireMember(config, "hierarchy", &nlohmann::json::is_array, "an array")) {
    // at() throws when "name" or "children" is absent; ParseConfig turns that into an
    // invalid-definition exit.
    const std::string name = entry.at("name").get<std::string>();
    const auto parent_it = skeleton.joints.find(name);
    if (parent_it == skeleton.joints.end()) Fail("Unknown joint name in hierarchy: " + name);
    const std::shared_ptr<Joint>& parent = parent_it->second;
    const nlohmann::json& children = entry.at("children");
    if (!children.is_array()) FailInvalid("\"children\" of \"" + name + "\" is not an array");
    for (const nlohmann::json& child_entry : children) {
      const std::string child_name = child_entry.get<std::string>();
      const auto child_it = skeleton.joints.find(child_name);
      if (child_it == skeleton.joints.end()) {
        Fail("Unknown child name in hierarchy: " + child_name);
      }
      const std::shared_ptr<Joint>& child = child_it->second;
      if (child == skeleton.root) FailInvalid("\"root\" is listed as a child of \"" + name + "\"");
      // A set parent name means an earlier link, so a child listed twice, even under the same
      // parent, fails here; a joint listed as its own child passes and is caught later as a cycle.
      if (!child->parent_name.empty()) {
        FailInvalid("joint \"" + child_name + "\" is listed as a child of both \"" +
                    child->parent_name + "\" and \"" + name + "\"");
      }
      child->parent_name = name;
      parent->children.push_back(child);
    }
  }
  return names;
}

// Every joint has at most one parent by now; the definition is a tree exactly when every joint
// can be reached from root. What cannot is either an orphan or the head of a chain that loops.
void RequireTree(const std::vector<std::string>& names, const Skeleton& skeleton) {
  std::unordered_set<const Joint*> reached;
  std::vector<const Joint*> stack = {skeleton.root.get()};
  while (!stack.empty()) {
    const Joint* joint = stack.back();
    stack.pop_back();
    if (!reached.insert(joint).second) continue;
    for (const auto& child : joint->children) stack.push_back(child.get());
  }
  // Orphans are reported before cycles. With b listed as a's child and a as b's, neither is an
  // orphan and neither is reached from root, so the first of them in definition order is reported
  // as on a cycle.
  for (const std::string& name : names) {
    const Joint& joint = *skeleton.joints.at(name);
    if (!reached.count(&joint) && joint.parent_name.empty()) {
      FailInvalid("joint \"" + name + "\" is not the child of any joint");
    }
  }
  for (const std::string& name : names) {
    if (!reached.count(skeleton.joints.at(name).get())) {
      FailInvalid("joint \"" + name + "\" lies on a cycle in the hierarchy");
    }
  }
}

void ReadRestPose(const nlohmann::json& config, const std::vector<std::string>& names,
                  Skeleton& skeleton) {
  std::cout << "setting rest pose ..." << std::endl;
  const nlohmann::json& rest_pose =
      RequireMember(config, "rest_pose", &nlohmann::json::is_object, "an object");
  for (const std::string& name : names) {
    const auto it = rest_pose.find(name);
    // Only the first three elements are read; extras are allowed, and rest_pose keys naming no
    // joint are ignored.
    if (it == rest_pose.end() || !it->is_array() || it->size() < 3 || !(*it)[0].is_number() ||
        !(*it)[1].is_number() || !(*it)[2].is_number()) {
      FailInvalid("\"rest_pose\" needs an array of three numbers for joint \"" + name + "\"");
    }
    const Eigen::Vector3d p_W_joint((*it)[0].get<double>(), (*it)[1].get<double>(),
                                    (*it)[2].get<double>());
    // Only the translation of the global pose is set; its rotation stays as the Pose was.
    skeleton.joints.at(name)->global_pose.SetTranslation(p_W_joint);
  }
  std::cout << "finished parsing skeleton configs!" << std::endl;
}

}  // namespace

Joint::Joint(std::string joint_name) : name(std::move(joint_name)) {}

Joint::~Joint() {
  // Each joint whose last holder is this walk gives up its children before it goes, so no
  // destructor below ever has children of its own to release.
  std::vector<std::shared_ptr<Joint>> released = std::move(children);
  // A joint with use count 1 is held only by this loop; its children are moved out before it is
  // destroyed at the end of the pass, so its destructor finds none. Shared joints leave the list
  // with their children intact.
  while (!released.empty()) {
    std::shared_ptr<Joint> joint = std::move(released.back());
    released.pop_back();
    if (joint.use_count() == 1) {
      for (std::shared_ptr<Joint>& child : joint->children) released.push_back(std::move(child));
      joint->children.clear();
    }
  }
}

Bone::Bone(std::string bone_name, std::shared_ptr<Joint> parent_joint,
           std::shared_ptr<Joint> child_joint)
    : name(std::move(bone_name)), parent(std::move(parent_joint)), child(std::move(child_joint)) {
  // The child's local translation is its rest offset in the parent's frame; a zero offset keeps a
  // zero direction rather than dividing by zero.
  const Eigen::Vector3d t_parent_child = child->local_pose.GetTranslation();
  const double squared_norm = t_parent_child.dot(t_parent_child);
  length = static_cast<float>(std::sqrt(squared_norm));
  const Eigen::Vector3d unit = squared_norm > 0.0
                                   ? Eigen::Vector3d(t_parent_child / std::sqrt(squared_norm))
                                   : t_parent_child;
  direction = unit.cast<float>();
  BuildMesh();
}

void Bone::BuildMesh() { MakeBoneMesh(vertices, faces, length, direction); }

Skeleton::Skeleton(const nlohmann::json& config) { ParseConfig(config); }

Skeleton::Skeleton(const std::string& path) {
  const JsonFile file = ReadJsonFile(path);
  if (file.status == JsonFile::Status::kCannotOpen) Fail("Failed to open config file: " + path);
  if (file.status == JsonFile::Status::kInvalid) FailInvalid(path + ": " + file.error);
  ParseConfig(file.document);
}

void Skeleton::ParseConfig(const nlohmann::json& config) {
  try {
    const std::vector<std::string> names = ReadJointsAndHierarchy(config, *this);
    RequireTree(names, *this);
    ReadRestPose(config, names, *this);
  } catch (const nlohmann::json::exception& e) {
    FailInvalid(e.what());
  }
  // At rest the global poses are the input and the local ones follow from them.
  ComputeLocalPoses(false);
  Print();
  // Bones are built from depth_first_order, so the sort must come first.
  SortDepthFirst();
  BuildBones();
}

void Skeleton::Print() const {
  // Printed in the unordered map's order, which is unspecified.
  for (const auto& entry : joints) {
    const Joint& joint = *entry.second;
    std::cout << "joint: " << joint.name << std::endl;
    std::cout << "parent: " << joint.parent_name << std::endl;
    std::cout << "children: ";
    for (const auto& child : joint.children) std::cout << child->name << " ";
    std::cout << std::endl;
    std::cout << "position: " << joint.global_pose.GetTranslation().transpose() << std::endl;
    std::cout << std::endl;
  }
}

void Skeleton::SortDepthFirst() {
  // Cleared first so a second sort does not append duplicates.
  depth_first_order.clear();
  VisitDepthFirst(root);
  std::cout << "the sorted joints in depth first order: " << std::endl;
  for (const auto& joint : depth_first_order) std::cout << joint->name << std::endl;
}

void Skeleton::VisitDepthFirst(const std::shared_ptr<Joint>& joint) {
  // Pre-order with an explicit stack, so that a very deep chain cannot exhaust the call stack.
  std::vector<std::shared_ptr<Joint>> stack = {joint};
  while (!stack.empty()) {
    std::shared_ptr<Joint> current = std::move(stack.back());
    stack.pop_back();
    // Children are pushed in reverse so the first child is popped next: root with children hips
    // then x gives root, all of hips' subtree, then x, as a recursive pre-order would.
    stack.insert(stack.end(), current->children.rbegin(), current->children.rend());
    depth_first_order.push_back(std::move(current));
  }
}

void Skeleton::BuildBones() {
  bones.clear();
  for (const auto& joint : depth_first_order) {
    // Neither root nor its direct children get a bone: root->hips->spine yields only
    // "hips->spine". Parents come before children in the list.
    if (joint->name == "root") continue;
    const auto parent_it = joints.find(joint->parent_name);
    if (parent_it == joints.end()) continue;
    const std::shared_ptr<Joint>& parent = parent_it->second;
    if (parent->name == "root") continue;
    bones.push_back(std::make_shared<Bone>(parent->name + "->" + joint->name, parent, joint));
  }
}

}  // namespace tallowin
