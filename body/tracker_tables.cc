#include "body/tracker_tables.h"

namespace tallowin {

const std::map<int, std::string> TrackerRoleNames = {
    {0, "HMD"},      {1, "LeftHand"},  {2, "RightHand"}, {3, "Waist"},
    {4, "LeftLeg"},  {5, "RightLeg"},  {6, "LeftAnkle"}, {7, "RightAnkle"},
    {8, "LeftFoot"}, {9, "RightFoot"}, {10, "Chest"},
};

// The joint whose rotation each device follows; the leg and ankle trackers sit on the limb
// below the joint they turn.
const std::map<int, std::string> TrackerJointNames = {
    {0, "neck"},       {1, "left_carpus"}, {2, "right_carpus"}, {3, "hips"},
    {4, "left_hip"},   {5, "right_hip"},   {6, "left_knee"},    {7, "right_knee"},
    {8, "left_ankle"}, {9, "right_ankle"}, {10, "chest"},
};

const std::vector<int> AllTrackerIds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

const std::vector<int> UdpTrackerIds = {3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace tallowin
