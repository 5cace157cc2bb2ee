/*
 * Checks the fixed tracker tables: ids 0 to 10 in order in the id list and in both name maps, ids
 * 3 to 10 as the UDP ids, and a few names at the ends. It also checks that every joint name in
 * TrackerJointNames is one of the 23 rest-pose joints that LoadSkeletonConfig gives for an empty
 * JSON object.
 */
#include "body/tracker_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "body/body_config.h"
#include "body/tests/test_files.h"

namespace tallowin {
namespace {

// std::map iterates in ascending key order, so comparing these keys with a sorted list also
// catches a missing, extra or out-of-order id.
std::vector<int> Keys(const std::map<int, std::string>& table) {
  std::vector<int> keys;
  for (const auto& entry : table) keys.push_back(entry.first);
  return keys;
}

TEST(TrackerTables, CoverEveryIdInOrder) {
  const std::vector<int> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(AllTrackerIds, ids);
  EXPECT_EQ(Keys(TrackerRoleNames), ids);
  EXPECT_EQ(Keys(TrackerJointNames), ids);
  EXPECT_EQ(UdpTrackerIds, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(TrackerRoleNames.at(0), "HMD");
  EXPECT_EQ(TrackerRoleNames.at(10), "Chest");
  EXPECT_EQ(TrackerJointNames.at(0), "neck");
}

TEST(TrackerTables, EveryBoundJointIsAHumanJoint) {
  nlohmann::json config;
  ASSERT_TRUE(LoadSkeletonConfig(WriteTempFile("empty.json", "{}"), SimpleParams(), config));
  std::set<std::string> human_joints;
  for (const auto& entry : config["rest_pose"].items()) human_joints.insert(entry.key());
  ASSERT_EQ(human_joints.size(), 23u);
  for (const auto& entry : TrackerJointNames) {
    EXPECT_EQ(human_joints.count(entry.second), 1u) << entry.first << " " << entry.second;
  }
}

}  // namespace
}  // namespace tallowin
