#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "body/body_config.h"
#include "body/skeleton.h"
#include "body/tests/test_files.h"

namespace tallowin {
namespace {

// The files the program reads at start-up must describe a complete skeleton on their own and
// agree with the rest pose the program writes from the shipped measurements.
TEST(RunFiles, ShippedDefinitionMatchesTheWrittenRestPose) {
  SimpleParams params;
  params.hipHeight = 2.0f;  // must be overwritten by the file
  ASSERT_TRUE(LoadSimpleParams(RunFile("player_config.json"), &params));
  EXPECT_EQ(params.hipHeight, SimpleParams().hipHeight);

  nlohmann::json written;
  ASSERT_TRUE(LoadSkeletonConfig(RunFile("default_human_joints.json"), params, written));
  std::ifstream file(RunFile("default_human_joints.json"));
  const nlohmann::json shipped = nlohmann::json::parse(file);
  EXPECT_EQ(shipped["rest_pose"].dump(), written["rest_pose"].dump());
  EXPECT_EQ(shipped["joints"].size(), 23u);

  const Skeleton skeleton(RunFile("default_human_joints.json"));
  EXPECT_EQ(skeleton.joints.size(), 23u);
  EXPECT_EQ(skeleton.depth_first_order.size(), 23u);
  EXPECT_EQ(skeleton.bones.size(), 21u);
  EXPECT_EQ(skeleton.joints.at("left_toe")->parent_name, "left_ankle");
  EXPECT_EQ(skeleton.joints.at("neck")->parent_name, "upper_chest");
}

}  // namespace
}  // namespace tallowin
