#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
#include "body/skeleton.h"
#include "body/tracker.h"
#include "gfx/viewer.h"
#include "net/publisher.h"
#include "net/subscriber.h"
#include "vr/runtime.h"

namespace spdlog {
class logger;
}

namespace tallowin {

// What the server needs from the outside world beyond its configuration; tests replace parts.
struct TrackerServerSeams {
  vr::Backend vr_backend = vr::MakeNoRuntimeBackend();
  // Steady clock in nanoseconds, used by the controller-hold timer of the VR thread.
  std::function<std::int64_t()> steady_now_ns;
  // How the VR thread waits between connection attempts and between passes.
  std::function<void(std::chrono::nanoseconds)> sleep_for;
  // The console for messages while the studio runs (standard error by default).
  Console::Options console;
};

// The running studio: skeleton, trackers, the 3-D window, the UDP endpoints and the VR thread.
//
// Threads and what they own:
// - main thread: construction, Run (window loop, UpdateFrame and everything it calls), Stop,
//   destruction. It alone touches the viewer, the skeleton, the calibration state and the
//   mounting offsets.
// - VR thread (RunVrLoop): vr_system_ and device_poses_; pushes poses into tracker 0 and raises
//   t_pose_requested_.
// - one receive thread per subscriber: HandleUdpMessage, which pushes into the tracker whose id a
//   packet carries.
// - the logger's worker thread: "./log.txt".
// - the console's writer thread: every message after construction goes through console_, so
//   that neither the network nor a console that stops reading can hold up another thread. Once
//   the studio runs, main hands the console to StandardStreams, so std::cerr's lines take the
//   same queue (standard output has a console of its own there).
// trackers_ and everything else set by the constructor is not changed afterwards, so the other
// threads read it without a lock; each Tracker guards its own samples.
class TrackerServer {
 public:
  explicit TrackerServer(const nlohmann::json& skeleton_config, TrackerServerSeams seams = {});
  ~TrackerServer();
  TrackerServer(const TrackerServer&) = delete;
  TrackerServer& operator=(const TrackerServer&) = delete;

  // Starts the receive threads and the VR thread, runs the window loop until the window closes,
  // then stops the server.
  void Run();
  void Stop();

  // Per-frame work, main thread.
  void UpdateFrame();
  // The solve with the HMD pose that the frame read once at its start (none: tracker 0 is not
  // active or has no pose), so that the model and the head agree; without an argument it reads
  // tracker 0 itself.
  void SolveBody();
  void SolveBody(const std::optional<TrackerPoseSample>& hmd_pose);
  void PublishTrackers();
  void DrawTrackersUi();
  void FocusOnPlayer();

  // Calibration, main thread.
  void RecordPose(std::map<int, Eigen::Quaterniond>& quats);
  void SetTPose();
  void SetSPose();
  bool Calibrate();

  // Receive threads.
  void HandleUdpMessage(std::uint8_t* buffer);
  void ParseTrackerPacket(const std::uint8_t* buffer);

  // VR thread body.
  void RunVrLoop();

  gfx::Viewer& viewer() { return *viewer_; }
  // The console on standard error, for whoever else writes there while the studio runs, so that
  // the stream keeps one order; it lives as long as its last holder.
  std::shared_ptr<Console> console() const { return console_; }

 private:
  friend struct TrackerServerTestAccess;

  // A message that may repeat every frame or packet, through the console's repeat limit; the
  // message is its own key.
  void Warn(const std::string& message);
  // The newest pose of tracker 0 while it is active.
  std::optional<TrackerPoseSample> ActiveHmdPose();

  // First, so that it outlives every thread that reports through it.
  std::shared_ptr<Console> console_;
  std::uint16_t base_port_ = 30010;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  std::shared_ptr<Publisher> publisher_;
  vr::System* vr_system_ = nullptr;
  std::array<vr::TrackedDevicePose, vr::kMaxTrackedDeviceCount> device_poses_{};
  Eigen::Matrix3d R_W_vr_;  // VR runtime axes (y up) -> world axes (z up): (x, y, z) -> (x, -z, y)
  Eigen::Matrix3d R_W_body_;  // body heading frame taken at the T-pose
  std::unique_ptr<std::thread> vr_thread_;
  std::map<int, std::shared_ptr<Tracker>> trackers_;
  std::map<int, Eigen::Quaterniond> t_pose_quats_;
  std::map<int, Eigen::Quaterniond> s_pose_quats_;
  bool t_pose_set_ = false;
  bool s_pose_set_ = false;
  std::shared_ptr<Skeleton> skeleton_;
  std::vector<int> virtual_tracker_ids_;
  bool calibrated_ = false;
  std::atomic<bool> stop_flag_{false};
  std::shared_ptr<spdlog::logger> logger_;
  Eigen::MatrixXf tracker_mesh_vertices_;
  Eigen::MatrixXi tracker_mesh_faces_;
  std::atomic<bool> t_pose_requested_{false};
  float virtual_hip_offset_ = 0.0f;
  float virtual_ankle_offset_ = 0.0f;
  // What the outgoing message last held for each published tracker, all finite.
  struct PublishedPose {
    Eigen::Quaterniond q_vr = Eigen::Quaterniond::Identity();  // VR runtime axes
    Eigen::Vector3d p_vr = Eigen::Vector3d::Zero();            // VR runtime axes, metres
  };
  std::map<int, PublishedPose> last_published_;

  TrackerServerSeams seams_;
  std::unique_ptr<gfx::Viewer> viewer_;
};

}  // namespace tallowin
