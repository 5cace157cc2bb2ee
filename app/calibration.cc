#include "app/tracker_server.h"

namespace tallowin {

void TrackerServer::RecordPose(std::map<int, Eigen::Quaterniond>& quats) { quats.clear(); }
void TrackerServer::SetTPose() {}
void TrackerServer::SetSPose() {}
bool TrackerServer::Calibrate() { return false; }

}  // namespace tallowin
