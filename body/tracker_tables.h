#pragma once

#include <map>
#include <string>
#include <vector>

namespace tallowin {

// The fixed set of trackers, keyed by tracker id 0 to 10. Constant after static
// initialisation; any thread may read them.
extern const std::map<int, std::string> TrackerRoleNames;   // id -> role, e.g. 3 -> "Waist"
extern const std::map<int, std::string> TrackerJointNames;  // id -> bound skeleton joint
extern const std::vector<int> AllTrackerIds;                // 0 .. 10
extern const std::vector<int> UdpTrackerIds;                // 3 .. 10, UDP port 30010 + id

}  // namespace tallowin
