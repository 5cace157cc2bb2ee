/*
 * Gives tests references to private fields of a TrackerServer, so a test can both read and
 * overwrite the server's own state. R_W_vr is the only one handed out read-only. FlushConsole
 * waits for the server's console.
 */
#pragma once

#include "app/tracker_server.h"

namespace tallowin {

// Lets tests read and set the server's private state. Main thread only, like the state itself.
struct TrackerServerTestAccess {
  static std::map<int, std::shared_ptr<Tracker>>& trackers(TrackerServer& s) { return s.trackers_; }
  static std::vector<std::shared_ptr<Subscriber>>& subscribers(TrackerServer& s) {
    return s.subscribers_;
  }
  static std::shared_ptr<Skeleton>& skeleton(TrackerServer& s) { return s.skeleton_; }
  static std::map<int, Eigen::Quaterniond>& t_pose_quats(TrackerServer& s) {
    return s.t_pose_quats_;
  }
  static std::map<int, Eigen::Quaterniond>& s_pose_quats(TrackerServer& s) {
    return s.s_pose_quats_;
  }
  static bool& t_pose_set(TrackerServer& s) { return s.t_pose_set_; }
  static bool& s_pose_set(TrackerServer& s) { return s.s_pose_set_; }
  static bool& calibrated(TrackerServer& s) { return s.calibrated_; }
  static Eigen::Matrix3d& R_W_body(TrackerServer& s) { return s.R_W_body_; }
  static const Eigen::Matrix3d& R_W_vr(TrackerServer& s) { return s.R_W_vr_; }
  // The VR loop raises this and the main thread clears it when it takes the T-pose, so it is
  // atomic, unlike the plain fields.
  static std::atomic<bool>& t_pose_requested(TrackerServer& s) { return s.t_pose_requested_; }
  // Storing true asks the VR loop to end. A loop parked in a sleep sees it only after that sleep
  // is released.
  static std::atomic<bool>& stop_flag(TrackerServer& s) { return s.stop_flag_; }
  static float& virtual_hip_offset(TrackerServer& s) { return s.virtual_hip_offset_; }
  static float& virtual_ankle_offset(TrackerServer& s) { return s.virtual_ankle_offset_; }
  static std::vector<int>& virtual_tracker_ids(TrackerServer& s) { return s.virtual_tracker_ids_; }
  static std::unique_ptr<std::thread>& vr_thread(TrackerServer& s) { return s.vr_thread_; }
  // Waits until the console has written every message queued so far.
  static void FlushConsole(TrackerServer& s) { s.console_->Flush(); }
};

}  // namespace tallowin
