/*
 * Tests how Skeleton is built from a JSON definition, either parsed in place or read from a file.
 * The checks cover joints, parent links, local poses, bones, depth-first order and the printout
 * made during construction. DeepChain and OnSmallStack check that a chain of 200001 joints can be
 * built, posed and destroyed on a 256 KiB stack, so none of these steps may recurse once per
 * joint. The death tests feed definitions that cannot form a tree rooted at "root". Each must end
 * the process with exit code -1 and a message on standard error.
 */
#include "body/skeleton.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "body/tests/test_files.h"

namespace tallowin {
namespace {

// Collects joint names in order, so the depth-first order can be compared against a plain list.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Joint>>& joints) {
  std::vector<std::string> names;
  for (const auto& joint : joints) names.push_back(joint->name);
  return names;
}

TEST(Skeleton, BuildsLocalPosesBonesAndDepthFirstOrder) {
  // hips sits directly under root and gets no bone; "knee" is listed twice and is one joint.
  const Skeleton skeleton(nlohmann::json::parse(R"({
    "joints": ["root", "hips", "spine", "knee", "knee", "same"],
    "hierarchy": [{"name": "root", "children": ["hips"]},
                  {"name": "hips", "children": ["spine", "knee"]},
                  {"name": "knee", "children": ["same"]}],
    "rest_pose": {"root": [0, 0, 0], "hips": [1, 0, 0], "spine": [1, 2, 3, 99],
                  "knee": [1, 0, -0.5], "same": [1, 0, -0.5], "elsewhere": [5, 5, 5]}})"));

  // The six listed names give five joints. The extra "elsewhere" has a rest entry but is not a
  // joint and is ignored.
  EXPECT_EQ(skeleton.joints.size(), 5u);
  EXPECT_EQ(skeleton.root, skeleton.joints.at("root"));
  EXPECT_EQ(Names(skeleton.depth_first_order),
            (std::vector<std::string>{"root", "hips", "spine", "knee", "same"}));

  const Joint& spine = *skeleton.joints.at("spine");
  // spine's rest entry has a fourth number, 99, which is ignored: only the first three are read.
  EXPECT_EQ(spine.parent_name, "hips");
  EXPECT_TRUE(spine.local_pose.GetRotation().isIdentity());
  // The local translation is the rest position minus the parent's: (1, 2, 3) - (1, 0, 0) = (0, 2,
  // 3). The global pose keeps the rest position itself.
  EXPECT_TRUE(spine.local_pose.GetTranslation().isApprox(Eigen::Vector3d(0, 2, 3)));
  EXPECT_TRUE(spine.global_pose.GetTranslation().isApprox(Eigen::Vector3d(1, 2, 3)));

  ASSERT_EQ(skeleton.bones.size(), 3u);
  const Bone& hips_spine = *skeleton.bones[0];
  EXPECT_EQ(hips_spine.name, "hips->spine");
  EXPECT_EQ(hips_spine.parent, skeleton.joints.at("hips"));
  EXPECT_EQ(hips_spine.child, skeleton.joints.at("spine"));
  // The bone length is the norm of the local translation, sqrt(0 + 4 + 9) = sqrt(13). The
  // direction is that translation divided by the length, and both are held as floats.
  EXPECT_FLOAT_EQ(hips_spine.length, static_cast<float>(std::sqrt(13.0)));
  EXPECT_TRUE(hips_spine.direction.isApprox(Eigen::Vector3f(0, 2, 3) / std::sqrt(13.0f)));
  // Each bone also gets a non-empty vertex table and a face table, each with three columns.
  EXPECT_GT(hips_spine.vertices.rows(), 0);
  EXPECT_EQ(hips_spine.vertices.cols(), 3);
  EXPECT_EQ(hips_spine.faces.cols(), 3);

  EXPECT_EQ(skeleton.bones[1]->name, "hips->knee");
  // knee and same share a rest position, so this bone has length 0 and a zero direction rather
  // than the NaNs a division by zero would give.
  const Bone& zero_length = *skeleton.bones[2];
  EXPECT_EQ(zero_length.name, "knee->same");
  EXPECT_EQ(zero_length.length, 0.0f);
  EXPECT_EQ(zero_length.direction, Eigen::Vector3f::Zero());
}

TEST(Skeleton, DepthFirstOrderIsPreOrderWithSiblingsInDefinitionOrder) {
  const Skeleton skeleton(nlohmann::json::parse(R"({
    "joints": ["c", "b", "a", "root"],
    "hierarchy": [{"name": "a", "children": ["c"]}, {"name": "root", "children": ["a", "b"]}],
    "rest_pose": {"root": [0, 0, 0], "a": [0, 0, 1], "b": [0, 1, 0], "c": [1, 0, 0]}})"));
  // The joints are listed in reverse and the hierarchy entries are out of order. The result is
  // still a pre-order walk from root, with each joint's children in the order of its "children"
  // list.
  EXPECT_EQ(Names(skeleton.depth_first_order), (std::vector<std::string>{"root", "a", "c", "b"}));
  ASSERT_EQ(skeleton.bones.size(), 1u);
  // Only a->c gets a bone; root's children a and b get none.
  EXPECT_EQ(skeleton.bones[0]->name, "a->c");
}

TEST(Skeleton, PrintsEachJointWithItsParentChildrenAndPosition) {
  testing::internal::CaptureStdout();
  const Skeleton skeleton(nlohmann::json::parse(R"({
    "joints": ["root", "hip"], "hierarchy": [{"name": "root", "children": ["hip"]}],
    "rest_pose": {"root": [0, 0, 0], "hip": [0, 0.07, 0.926]}})"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("creating joints ...\nsetting hierarchy ...\nsetting rest pose ...\n"
                     "finished parsing skeleton configs!\n"),
            std::string::npos);
  // Each child name on the children line is followed by a space. Positions use Eigen's
  // column-aligned formatting, hence the padding before 0 and 0.07 in the hip line.
  EXPECT_NE(out.find("joint: root\nparent: \nchildren: hip \nposition: 0 0 0\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("joint: hip\nparent: root\nchildren: \nposition:     0  0.07 0.926\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("the sorted joints in depth first order: \nroot\nhip\n"), std::string::npos);
}

// A chain root, j1, ..., jN along x, 1 mm apart: deep enough that a recursive walk or
// destruction overflows the stack (the construction prints five lines per joint: silenced).
class DeepChain {
 public:
  static constexpr int kLength = 200000;
  static constexpr double kSpacing = 0.001;

  static std::string Name(int i) { return i == 0 ? "root" : "j" + std::to_string(i); }
  // Joint i sits at i * kSpacing on x, so the leaf lies at x = 200.
  static Eigen::Vector3d Rest(int i) { return Eigen::Vector3d(i * kSpacing, 0.0, 0.0); }

  static std::shared_ptr<Skeleton> Build() {
    nlohmann::json config;
    config["joints"] = nlohmann::json::array();
    config["hierarchy"] = nlohmann::json::array();
    for (int i = 0; i <= kLength; ++i) {
      config["joints"].push_back(Name(i));
      config["rest_pose"][Name(i)] = {i * kSpacing, 0.0, 0.0};
      if (i < kLength)
        config["hierarchy"].push_back({{"name", Name(i)}, {"children", {Name(i + 1)}}});
    }
    // With a null stream buffer, the five lines per joint are discarded instead of printed. The
    // old buffer is restored before returning, so later output from the test program still
    // appears.
    std::streambuf* const out = std::cout.rdbuf(nullptr);
    auto skeleton = std::make_shared<Skeleton>(config);
    std::cout.rdbuf(out);
    return skeleton;
  }
};

// Runs `work` on a thread with a small stack (256 KiB), where a walk that recurses once per
// joint fails at a depth of a few thousand even in an optimised build.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Only this one thread gets the small stack; the test thread keeps its usual stack.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  // The lambda has no captures, so it converts to the plain function pointer pthread_create takes.
  // The std::function arrives through the void* argument.
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // const_cast is needed because pthread_create takes a non-const void*; the lambda only calls
  // work through a const pointer.
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)),
            0);
  // Joining before returning keeps `work`, and whatever it captures by reference, alive while the
  // thread runs it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(Skeleton, ChainOfAnyDepthIsBuiltPosedAndDestroyedWithoutRecursion) {
  std::shared_ptr<Skeleton> skeleton = DeepChain::Build();
  ASSERT_EQ(skeleton->depth_first_order.size(), DeepChain::kLength + 1u);
  // The chain has one bone fewer than it has joints after root, because j1, directly under root,
  // gets no bone: 200000 - 1 = 199999.
  EXPECT_EQ(skeleton->bones.size(), DeepChain::kLength - 1u);

  // Root turned a quarter about z, the middle joint held level in the world: the first half
  // swings to +y, the second half runs along +x again from the middle joint.
  const int mid = DeepChain::kLength / 2;
  const Eigen::Matrix3d R_W_root =
      Eigen::AngleAxisd(EIGEN_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  skeleton->SetGlobalRotations(
      {{"root", R_W_root}, {DeepChain::Name(mid), Eigen::Matrix3d::Identity()}});
  const Eigen::Vector3d p_W_root(0.5, -1.0, 0.25);
  skeleton->SetRootPosition(p_W_root);
  // Worked numbers: mid = 100000 sits at 100 on x at rest. Turned a quarter about z, it lies at
  // p_root + (0, 100, 0) = (0.5, 99, 0.25). The leaf is 100 further along at rest and is held
  // level through mid, so it lies at (100.5, 99, 0.25).
  const Eigen::Vector3d p_W_mid = p_W_root + R_W_root * DeepChain::Rest(mid);
  const Eigen::Vector3d p_W_leaf =
      p_W_mid + DeepChain::Rest(DeepChain::kLength) - DeepChain::Rest(mid);
  EXPECT_TRUE(skeleton->joints.at(DeepChain::Name(mid))
                  ->global_pose.GetTranslation()
                  .isApprox(p_W_mid, 1e-9));
  EXPECT_TRUE(skeleton->joints.at(DeepChain::Name(DeepChain::kLength))
                  ->global_pose.GetTranslation()
                  .isApprox(p_W_leaf, 1e-9));

  // A holder outside the skeleton (as a tracker holds its joint) keeps its subtree whole.
  std::shared_ptr<Joint> held = skeleton->joints.at(DeepChain::Name(mid));
  // Destroying the skeleton on a small stack releases only its own references. The joints from mid
  // down stay alive through the held pointer and each joint's children.
  OnSmallStack([&skeleton] { skeleton.reset(); });
  int below = 0;
  for (const Joint* joint = held.get(); !joint->children.empty();
       joint = joint->children.front().get()) {
    ++below;
  }
  // Walking first children from mid finds 200000 - 100000 = 100000 joints below it, so none of
  // that subtree was freed.
  EXPECT_EQ(below, DeepChain::kLength - mid);
  // Dropping the last holder now frees the whole 100001-joint chain, again on the small stack.
  OnSmallStack([&held] { held.reset(); });
}

// Definitions the reader cannot build a skeleton from: each ends the process with exit code -1
// and says why on standard error.
struct BadDefinition {
  const char* what;
  const char* text;
  const char* message;  // regular expression
};

// Each message is a regular expression that may match anywhere in standard error, so a fragment
// such as "three numbers for joint" is enough.
const BadDefinition kBadDefinitions[] = {
    {"no root", R"({"joints": ["hips"], "hierarchy": [], "rest_pose": {}})",
     "A skeleton must contain a root joint!"},
    {"unknown parent", R"({"joints": ["root", "hips"], "hierarchy": [
        {"name": "root", "children": ["hips"]}, {"name": "pelvis", "children": ["hips"]}],
        "rest_pose": {}})",
     "Unknown joint name in hierarchy: pelvis"},
    {"unknown child", R"({"joints": ["root"], "hierarchy": [
        {"name": "root", "children": ["tail"]}], "rest_pose": {}})",
     "Unknown child name in hierarchy: tail"},
    {"orphan", R"({"joints": ["root", "hips", "arm"], "hierarchy": [
        {"name": "root", "children": ["hips"]}], "rest_pose": {}})",
     "joint \"arm\" is not the child of any joint"},
    {"two parents", R"({"joints": ["root", "a", "b"], "hierarchy": [
        {"name": "root", "children": ["a", "b"]}, {"name": "a", "children": ["b"]}],
        "rest_pose": {}})",
     "joint \"b\" is listed as a child of both \"root\" and \"a\""},
    {"child listed twice", R"({"joints": ["root", "a"], "hierarchy": [
        {"name": "root", "children": ["a", "a"]}], "rest_pose": {}})",
     "joint \"a\" is listed as a child of both"},
    {"root as child", R"({"joints": ["root", "a"], "hierarchy": [
        {"name": "root", "children": ["a"]}, {"name": "a", "children": ["root"]}],
        "rest_pose": {}})",
     "\"root\" is listed as a child of \"a\""},
    {"cycle", R"({"joints": ["root", "a", "b", "c"], "hierarchy": [
        {"name": "root", "children": ["a"]}, {"name": "b", "children": ["c"]},
        {"name": "c", "children": ["b"]}], "rest_pose": {}})",
     "joint \"b\" lies on a cycle"},
    {"self parent", R"({"joints": ["root", "a"], "hierarchy": [
        {"name": "a", "children": ["a"]}], "rest_pose": {}})",
     "joint \"a\" lies on a cycle"},
    {"rest pose entry missing", R"({"joints": ["root", "a"], "hierarchy": [
        {"name": "root", "children": ["a"]}], "rest_pose": {"root": [0, 0, 0]}})",
     "three numbers for joint \"a\""},
    {"rest pose entry short", R"({"joints": ["root"], "hierarchy": [],
        "rest_pose": {"root": [0, 0]}})",
     "three numbers for joint \"root\""},
    {"rest pose entry not numbers", R"({"joints": ["root"], "hierarchy": [],
        "rest_pose": {"root": [0, "0", 0]}})",
     "three numbers for joint \"root\""},
    {"rest pose entry not an array", R"({"joints": ["root"], "hierarchy": [],
        "rest_pose": {"root": 0}})",
     "three numbers for joint \"root\""},
    {"no joints", R"({"hierarchy": [], "rest_pose": {}})", "\"joints\" is missing"},
    {"no hierarchy", R"({"joints": ["root"], "rest_pose": {}})", "\"hierarchy\" is missing"},
    {"no rest pose", R"({"joints": ["root"], "hierarchy": []})", "\"rest_pose\" is missing"},
    {"joints not an array", R"({"joints": "root", "hierarchy": [], "rest_pose": {}})",
     "\"joints\" is not an array"},
    {"joint name not a string", R"({"joints": ["root", 7], "hierarchy": [], "rest_pose": {}})",
     "Invalid skeleton definition: .*string"},
    {"hierarchy entry without name", R"({"joints": ["root"], "hierarchy": [
        {"children": []}], "rest_pose": {}})",
     "Invalid skeleton definition: .*name"},
    {"hierarchy entry not an object", R"({"joints": ["root"], "hierarchy": [["root"]],
        "rest_pose": {}})",
     "Invalid skeleton definition: "},
    {"children not an array", R"({"joints": ["root", "a"], "hierarchy": [
        {"name": "root", "children": "a"}], "rest_pose": {}})",
     "\"children\" of \"root\" is not an array"},
    {"child name not a string", R"({"joints": ["root"], "hierarchy": [
        {"name": "root", "children": [null]}], "rest_pose": {}})",
     "Invalid skeleton definition: .*string"},
    {"rest pose not an object", R"({"joints": ["root"], "hierarchy": [], "rest_pose": [0]})",
     "\"rest_pose\" is not an object"},
    {"top level not an object", R"(["root"])", "the top level is not a JSON object"},
    {"not JSON", R"({"joints": ["root"],)", "Invalid skeleton definition: .*parse"},
    {"comments", "// human\n{\"joints\": [\"root\"], \"hierarchy\": [], \"rest_pose\": {}}",
     "Invalid skeleton definition: .*parse"},
};

class SkeletonDeathTest : public testing::TestWithParam<BadDefinition> {
 protected:
  // The threadsafe style re-runs the test program in the child. The child writes its own copy of
  // the temp file through WriteTempFile, and WrittenTempFiles removes it when the child calls
  // exit().
  void SetUp() override { testing::GTEST_FLAG(death_test_style) = "threadsafe"; }
};

TEST_P(SkeletonDeathTest, EndsWithExitCodeMinusOne) {
  const BadDefinition& bad = GetParam();
  const std::string path = WriteTempFile("skeleton.json", bad.text);
  // exit(-1) reaches the parent as status 255, because only the low eight bits of an exit code are
  // kept.
  EXPECT_EXIT(Skeleton{path}, testing::ExitedWithCode(255), bad.message) << bad.what;
}

INSTANTIATE_TEST_SUITE_P(BadDefinitions, SkeletonDeathTest, testing::ValuesIn(kBadDefinitions),
                         [](const testing::TestParamInfo<BadDefinition>& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character of the description becomes an underscore.
                           std::string name = info.param.what;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(SkeletonDeathTest, UnreadableFileAndNonObjectValue) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(Skeleton{"/nonexistent/skeleton.json"}, testing::ExitedWithCode(255),
              "Failed to open config file: /nonexistent/skeleton.json");
  // A directory opens like a file but cannot be read.
  const std::string directory = testing::TempDir();
  EXPECT_EXIT(Skeleton{directory}, testing::ExitedWithCode(255),
              "Failed to open config file: " + directory);
  // A parsed value handed straight to the constructor meets the same top-level check as file
  // contents.
  EXPECT_EXIT(Skeleton{nlohmann::json(3)}, testing::ExitedWithCode(255),
              "the top level is not a JSON object");
}

}  // namespace
}  // namespace tallowin
