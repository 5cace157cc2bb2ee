#pragma once

#include <Eigen/Core>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tallowin::gfx {
class GlWindow;
}

namespace tallowin {

// A box drawn by its twelve edges. Value type.
struct BBox3d {
  int32_t id = 0;
  float x = 0.0f;  // x and y: centre of the footprint
  float y = 0.0f;
  float z = 0.0f;  // height of the bottom face
  float size_x = 0.0f;
  float size_y = 0.0f;
  float size_z = 0.0f;  // the top face lies at z + size_z / 2 (see ComputeBoxCorners)
  Eigen::Vector3f extra = Eigen::Vector3f::Zero();  // carried along, never read by the viewer
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  // Empty, or at least eight points: the four bottom corners, then the four top corners, each
  // above the bottom corner with the same index. Only the first eight are drawn.
  std::vector<Eigen::Vector3f> corners;
};

// Joint frames and bones of a skeleton, in the world. Value type.
struct SkeletonFrames {
  // Joint name -> T_world_joint: columns 0 to 2 of the rotation block are the joint's axes, the
  // last column its position.
  std::map<std::string, Eigen::Matrix4d> joints;
  // One bone per pair, from the first joint to the second; both name keys of `joints`.
  std::vector<std::pair<std::string, std::string>> links;
};

// A 3-D viewer with a window of its own ("3D", a side panel "menu" of layer toggles) that
// redraws seven layers on a worker thread: an axis cross, a ground grid in z = 0, camera poses,
// a trajectory, boxes, goal points and skeleton frames. World z-up, metres; colours RGB(A) in
// 0 to 1.
//
// Threading:
// - Feeding operations (Add*, Set*, Clear*, RemoveBBox) may be called from any thread at any
//   time, before Start, while the worker runs and after Stop. Each holds one layer mutex for its
//   own change; the worker copies each layer under its mutex once a frame and draws the copy, so
//   a feeding call waits at most for one copy (or for the drawing of the single goal point).
// - Start and Stop may be called from any number of threads at once: one worker is ever
//   started, and every Stop returns once it has ended. The worker itself (e.g. a frame hook) may
//   call them too: its Stop only raises the stop flag, which ends it after that frame; its Start
//   does nothing. The destructor stops and joins a running worker.
// - The worker owns the window and its OpenGL context. Its GLFW calls go through the process-wide
//   GLFW lock (gfx/glfw_access.h), so the studio window may run on the main thread meanwhile.
//   Stop must not be called from inside the studio window's frame (its user callback), which
//   holds that lock: the worker could not finish its frame.
// - Background colour, axis and grid settings are guarded by a lock of their own as well, which
//   the worker takes once a frame, so they too may change while it runs.
class PangoViewer {
 public:
  PangoViewer(int width, int height);
  ~PangoViewer();
  PangoViewer(const PangoViewer&) = delete;
  PangoViewer& operator=(const PangoViewer&) = delete;

  // Starts the worker, which opens the window and draws until the window is closed, the
  // "Terminate" toggle is ticked or Stop is called. The worker runs once per viewer: only the
  // first Start starts it, and a Start after it has ended (window closed, Terminate ticked) or
  // after a Stop (even one before any Start) does nothing. When the window cannot be opened the
  // worker says why on standard error and ends.
  void Start();
  // Raises the stop flag and waits for the worker, which finishes the frame it is in; returns at
  // once when there is no worker or it has ended and been joined already.
  void Stop();

  // pose: T_world_camera (column-major); drawn as a small pyramid opening along its +z axis.
  void AddCamPose(const Eigen::Matrix4d& pose, const Eigen::Vector3f& color);
  void SetCamPoses(const std::vector<Eigen::Matrix4d>& poses,
                   const std::vector<Eigen::Vector3f>& colors);
  void ClearCamPoses();

  void AddTrajectoryPoint(const Eigen::Vector3f& point);
  void SetTrajectory(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3f& color);
  void SetTrajectoryColor(const Eigen::Vector3f& color);
  void ClearTrajectory();  // the colour stays

  // Keeps the newest 100 goals; all share the colour given last. Only the newest is drawn.
  void AddGoal(const Eigen::Vector3f& point, const Eigen::Vector3f& color);
  void ClearGoals();  // the colour stays

  void AddBBox(const BBox3d& box);  // replaces a box with the same id, whole
  void RemoveBBox(int id);
  void ClearBBoxes();

  void SetSkeleton(const SkeletonFrames& frames);

  void SetAxis(const Eigen::Vector3f& origin, float length);
  void SetGrid(const Eigen::Vector3f& center, float step, int count);  // grid in z = 0
  void SetBackgroundColor(const Eigen::Vector4f& color);

  // Test seam: runs on the worker at the end of every frame, before it is shown (see
  // gfx::GlWindow::SetFrameHook). Set it before Start.
  void SetFrameHook(std::function<void(gfx::GlWindow&)> hook);

 private:
  friend struct PangoViewerTestAccess;

  // What the worker draws without a layer mutex, copied once a frame.
  struct ViewSettings {
    Eigen::Vector4f background_color{0.2f, 0.2f, 0.2f, 0.1f};
    Eigen::Vector3f axis_origin = Eigen::Vector3f::Zero();
    float axis_length = 1.0f;
    Eigen::Vector3f grid_center = Eigen::Vector3f::Zero();
    float grid_step = 0.5f;
    int32_t grid_count = 100;
  };

  void Run();
  static void DrawAxis(const ViewSettings& settings);
  static void DrawGrid(const ViewSettings& settings);
  void DrawCamPoses();
  void DrawTrajectory();
  void DrawBBoxes();
  void DrawGoal();
  void DrawSkeleton();
  static void ComputeBoxCorners(const BBox3d& box, std::vector<Eigen::Vector3f>& corners);
  // Says once per viewer, on standard error, that fed data broke a layer's rule.
  static void ReportBadLayer(bool& reported, const std::string& message);

  const int32_t width_;
  const int32_t height_;

  ViewSettings view_settings_;
  std::mutex view_settings_mutex_;

  std::vector<Eigen::Matrix4d> cam_poses_;
  std::vector<Eigen::Vector3f> cam_pose_colors_;
  std::mutex cam_poses_mutex_;

  std::vector<Eigen::Vector3f> trajectory_;
  Eigen::Vector3f trajectory_color_{0.5f, 0.2f, 0.6f};
  std::mutex trajectory_mutex_;

  std::deque<Eigen::Vector3f> goals_;
  std::optional<Eigen::Vector3f> goal_color_;  // no colour until the first AddGoal
  std::mutex goals_mutex_;

  std::map<int32_t, BBox3d> bboxes_;
  std::mutex bboxes_mutex_;

  SkeletonFrames skeleton_frames_;
  std::mutex skeleton_mutex_;

  std::mutex lifecycle_mutex_;  // Start and Stop: guards worker_, held while joining it
  std::thread worker_;
  std::atomic<bool> started_{false};  // raised once, by the Start that creates the worker
  std::atomic<bool> stop_flag_{false};
  std::atomic<std::thread::id> worker_id_{};  // set by the worker when it begins

  std::function<void(gfx::GlWindow&)> frame_hook_;  // set before Start, read by the worker
  std::atomic<bool> worker_finished_{false};        // Run has returned
  // Worker only: whether bad data of a layer has been reported already.
  bool reported_cam_colors_ = false;
  bool reported_links_ = false;
  bool reported_corners_ = false;
  bool reported_grid_count_ = false;
};

}  // namespace tallowin
