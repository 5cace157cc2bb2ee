/*
 * Gives tests read access to PangoViewer's internal state. Each layer getter takes the mutex
 * guarding that layer and returns a copy by value, so a test can inspect it while the worker may
 * be drawing and keep the copy after the lock is released. The stop and finished flags are plain
 * atomic loads without a lock. The worker's joinability is read under the lifecycle mutex, and
 * ComputeBoxCorners forwards to the viewer's static helper.
 */
#pragma once

#include "viewer/pango_viewer.h"

namespace tallowin {

// Lets tests read the viewer's layers and its worker's state.
struct PangoViewerTestAccess {
  static std::vector<Eigen::Matrix4d> cam_poses(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.cam_poses_mutex_);
    return v.cam_poses_;
  }
  static std::vector<Eigen::Vector3f> cam_pose_colors(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.cam_poses_mutex_);
    return v.cam_pose_colors_;
  }
  static std::vector<Eigen::Vector3f> trajectory(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.trajectory_mutex_);
    return v.trajectory_;
  }
  static Eigen::Vector3f trajectory_color(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.trajectory_mutex_);
    return v.trajectory_color_;
  }
  static std::deque<Eigen::Vector3f> goals(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.goals_mutex_);
    return v.goals_;
  }
  static std::optional<Eigen::Vector3f> goal_color(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.goals_mutex_);
    return v.goal_color_;
  }
  static std::map<int32_t, BBox3d> bboxes(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.bboxes_mutex_);
    return v.bboxes_;
  }
  static SkeletonFrames skeleton(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.skeleton_mutex_);
    return v.skeleton_frames_;
  }
  // Atomic loads need no mutex, which is why these two accept a const viewer.
  static bool stop_flag(const PangoViewer& v) { return v.stop_flag_.load(); }
  static bool worker_finished(const PangoViewer& v) { return v.worker_finished_.load(); }
  static bool worker_joinable(PangoViewer& v) {
    std::lock_guard<std::mutex> lock(v.lifecycle_mutex_);
    return v.worker_.joinable();
  }
  // Static and stateless, so no lock and no viewer instance are needed.
  static void ComputeBoxCorners(const BBox3d& box, std::vector<Eigen::Vector3f>& corners) {
    PangoViewer::ComputeBoxCorners(box, corners);
  }
};

}  // namespace tallowin
