#include "viewer/pango_viewer.h"

namespace tallowin {
namespace {

constexpr std::size_t kMaxGoals = 100;

}  // namespace

PangoViewer::PangoViewer(int width, int height) : width_(width), height_(height) {}

PangoViewer::~PangoViewer() {
  // A joinable thread object must not be destroyed: that would end the process.
  Stop();
}

void PangoViewer::Start() {
  // Once started, or once stopped, the worker never runs again. Checked before the lock, so
  // that the worker itself (already started) never waits for a Stop that is joining it.
  if (started_.load()) return;
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (started_.load() || stop_flag_.load()) return;
  started_.store(true);
  worker_ = std::thread(&PangoViewer::Run, this);
}

void PangoViewer::Stop() {
  stop_flag_.exchange(true);
  // The worker cannot join itself: the raised flag ends it after its frame.
  if (worker_id_.load() == std::this_thread::get_id()) return;
  // Held while joining, so that every other Stop returns only once the worker has ended.
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (worker_.joinable()) worker_.join();
}

void PangoViewer::AddCamPose(const Eigen::Matrix4d& pose, const Eigen::Vector3f& color) {
  std::lock_guard<std::mutex> lock(cam_poses_mutex_);
  cam_poses_.push_back(pose);
  cam_pose_colors_.push_back(color);
}

void PangoViewer::SetCamPoses(const std::vector<Eigen::Matrix4d>& poses,
                              const std::vector<Eigen::Vector3f>& colors) {
  std::lock_guard<std::mutex> lock(cam_poses_mutex_);
  cam_poses_ = poses;
  cam_pose_colors_ = colors;
}

void PangoViewer::ClearCamPoses() {
  std::lock_guard<std::mutex> lock(cam_poses_mutex_);
  cam_poses_.clear();
  cam_pose_colors_.clear();
}

void PangoViewer::AddTrajectoryPoint(const Eigen::Vector3f& point) {
  std::lock_guard<std::mutex> lock(trajectory_mutex_);
  trajectory_.push_back(point);
}

void PangoViewer::SetTrajectory(const std::vector<Eigen::Vector3f>& points,
                                const Eigen::Vector3f& color) {
  std::lock_guard<std::mutex> lock(trajectory_mutex_);
  trajectory_ = points;
  trajectory_color_ = color;
}

void PangoViewer::SetTrajectoryColor(const Eigen::Vector3f& color) {
  std::lock_guard<std::mutex> lock(trajectory_mutex_);
  trajectory_color_ = color;
}

void PangoViewer::ClearTrajectory() {
  std::lock_guard<std::mutex> lock(trajectory_mutex_);
  trajectory_.clear();
}

void PangoViewer::AddGoal(const Eigen::Vector3f& point, const Eigen::Vector3f& color) {
  std::lock_guard<std::mutex> lock(goals_mutex_);
  goals_.push_back(point);
  if (goals_.size() > kMaxGoals) goals_.pop_front();
  goal_color_ = color;
}

void PangoViewer::ClearGoals() {
  std::lock_guard<std::mutex> lock(goals_mutex_);
  goals_.clear();
}

void PangoViewer::AddBBox(const BBox3d& box) {
  std::lock_guard<std::mutex> lock(bboxes_mutex_);
  bboxes_[box.id] = box;
}

void PangoViewer::RemoveBBox(int id) {
  std::lock_guard<std::mutex> lock(bboxes_mutex_);
  bboxes_.erase(id);
}

void PangoViewer::ClearBBoxes() {
  std::lock_guard<std::mutex> lock(bboxes_mutex_);
  bboxes_.clear();
}

void PangoViewer::SetSkeleton(const SkeletonFrames& frames) {
  std::lock_guard<std::mutex> lock(skeleton_mutex_);
  skeleton_frames_ = frames;
}

void PangoViewer::SetAxis(const Eigen::Vector3f& origin, float length) {
  std::lock_guard<std::mutex> lock(view_settings_mutex_);
  view_settings_.axis_origin = origin;
  view_settings_.axis_length = length;
}

void PangoViewer::SetGrid(const Eigen::Vector3f& center, float step, int count) {
  std::lock_guard<std::mutex> lock(view_settings_mutex_);
  view_settings_.grid_center = center;
  view_settings_.grid_step = step;
  view_settings_.grid_count = count;
}

void PangoViewer::SetBackgroundColor(const Eigen::Vector4f& color) {
  std::lock_guard<std::mutex> lock(view_settings_mutex_);
  view_settings_.background_color = color;
}

void PangoViewer::SetFrameHook(std::function<void(gfx::GlWindow&)> hook) {
  frame_hook_ = std::move(hook);
}

}  // namespace tallowin
