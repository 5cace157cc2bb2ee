#include "app/tracker_server.h"

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "app/viewer_transform.h"
#include "body/tracker_tables.h"
#include "geometry/mesh.h"
#include "geometry/obj_reader.h"
#include "geometry/pose.h"

namespace tallowin {
namespace {

constexpr const char* kLoggerName = "async_file_logger";
constexpr const char* kLogPath = "./log.txt";
constexpr std::size_t kLogQueueSize = 8192;
constexpr const char* kHmdModelPath = "./assets/generic_hmd.obj";
constexpr int kReceiveBufferSize = 1024;
constexpr const char* kPublishAddress = "127.0.0.1";
constexpr std::uint16_t kPublishPort = 30030;
constexpr std::chrono::nanoseconds kStopPollInterval = std::chrono::milliseconds(10);
// The joints that SetMountingOffsets measures the leg trackers' offsets along.
constexpr const char* kMountingOffsetJoints[] = {"left_hip", "left_knee", "left_ankle"};

// The log file, emptied at start, written by the logging library's single worker thread; when
// the queue is full the oldest message gives way. Null (with a message) when the file cannot be
// opened: the studio runs on without a log.
std::shared_ptr<spdlog::logger> OpenLog() {
  try {
    spdlog::init_thread_pool(kLogQueueSize, 1);
    std::shared_ptr<spdlog::logger> logger =
        spdlog::async_factory_nonblock::create<spdlog::sinks::basic_file_sink_mt>(
            kLoggerName, kLogPath, /*truncate=*/true);
    logger->set_pattern("%v");
    return logger;
  } catch (const spdlog::spdlog_ex& error) {
    std::cerr << "cannot open the log " << kLogPath << ": " << error.what() << std::endl;
    // No logger will use the pool's worker thread; end it now rather than at process exit.
    spdlog::details::registry::instance().set_tp(nullptr);
    return nullptr;
  }
}

// Writes out every queued message and ends the worker thread, so that the log is complete on
// disk and the name is free for the next server.
void CloseLog(std::shared_ptr<spdlog::logger>& logger) {
  if (!logger) return;
  logger->flush();
  spdlog::drop(kLoggerName);
  // Releasing the pool drains its queue (the flush above included) and joins its worker. Only
  // then is our reference the last one: queued messages also hold the logger, and the worker
  // must not be the thread that destroys it.
  spdlog::details::registry::instance().set_tp(nullptr);
  logger.reset();
}

// The mounting offsets, in this order: 0; 6 and 7; 4 and 5; 3; 10. Trackers 1, 2, 8 and 9 keep
// the identity. Needs kMountingOffsetJoints, which the constructor has checked.
void SetMountingOffsets(const Skeleton& skeleton,
                        std::map<int, std::shared_ptr<Tracker>>& trackers) {
  const auto rest = [&skeleton](const char* joint_name) {
    return skeleton.joints.at(joint_name)->GetGlobalPose().GetTranslation();
  };

  // T_head_hmd: the HMD in the head frame of the neck joint. Columns (0, -1, 0), (0, 0, 1),
  // (-1, 0, 0).
  Eigen::Matrix3d R_head_hmd;
  R_head_hmd << 0, 0, -1,  //
      -1, 0, 0,            //
      0, 1, 0;
  trackers.at(0)->SetBindingPose(Pose(R_head_hmd, Eigen::Vector3d(0.15, 0.0, 0.12)));

  // Both legs take the offsets of the left leg; the rest pose is mirror-symmetric.
  const Eigen::Matrix3d I = Eigen::Matrix3d::Identity();
  const Eigen::Vector3d t_knee_ankle_tracker =
      rest("left_ankle") - rest("left_knee") + Eigen::Vector3d(0.03, 0.0, 0.0);
  trackers.at(6)->SetBindingPose(Pose(I, t_knee_ankle_tracker));
  trackers.at(7)->SetBindingPose(Pose(I, t_knee_ankle_tracker));
  const Eigen::Vector3d t_hip_leg_tracker =
      rest("left_knee") - rest("left_hip") + Eigen::Vector3d(0.06, 0.0, 0.1);
  trackers.at(4)->SetBindingPose(Pose(I, t_hip_leg_tracker));
  trackers.at(5)->SetBindingPose(Pose(I, t_hip_leg_tracker));
  trackers.at(3)->SetBindingPose(Pose(I, Eigen::Vector3d(0.06, 0.0, 0.0)));
  trackers.at(10)->SetBindingPose(Pose(I, Eigen::Vector3d(0.06, 0.0, 0.05)));

  std::cout << "T_head_hmd:\n" << trackers.at(0)->GetBindingPose().GetMatrix() << std::endl;
}

// Ends the process from inside the constructor, with the log written out first.
[[noreturn]] void EndProcess(std::shared_ptr<spdlog::logger>& logger, int exit_code) {
  CloseLog(logger);
  std::exit(exit_code);
}

}  // namespace

TrackerServer::TrackerServer(const nlohmann::json& skeleton_config, TrackerServerSeams seams)
    : seams_(std::move(seams)) {
  if (!seams_.steady_now_ns) {
    seams_.steady_now_ns = [] {
      return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
    };
  }
  if (!seams_.sleep_for) {
    // Wakes early once the server stops, so that a VR thread waiting between connection
    // attempts does not hold up the shutdown for the rest of its second.
    seams_.sleep_for = [this](std::chrono::nanoseconds duration) {
      const auto end = std::chrono::steady_clock::now() + duration;
      for (auto now = std::chrono::steady_clock::now(); now < end && !stop_flag_.load();
           now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(end - now, kStopPollInterval));
      }
    };
  }
  // Columns (1, 0, 0), (0, 0, 1), (0, -1, 0): (x, y, z)_vr -> (x, -z, y)_W.
  R_W_vr_ << 1, 0, 0,  //
      0, 0, -1,        //
      0, 1, 0;
  R_W_body_.setIdentity();
  console_ = std::make_shared<Console>(seams_.console);

  logger_ = OpenLog();

  skeleton_ = std::make_shared<Skeleton>(skeleton_config);
  std::cout << "skeleton created!\n";

  for (const auto& [id, role] : TrackerRoleNames) {
    trackers_[id] = std::make_shared<Tracker>(role, 0);
  }
  // A tracker whose joint the skeleton lacks stays bound to no joint: the studio runs without
  // it, and the solve, the calibration and the message leave it out. Only the joints of the left
  // leg must exist, since the leg trackers' mounting offsets are measured along them.
  for (const auto& [id, joint_name] : TrackerJointNames) {
    const auto joint = skeleton_->joints.find(joint_name);
    if (joint == skeleton_->joints.end()) {
      console_->Write("the skeleton definition has no joint \"" + joint_name + "\": tracker \"" +
                      trackers_.at(id)->GetName() + "\" is bound to no joint\n");
      continue;
    }
    trackers_.at(id)->SetBindingJoint(joint->second);
  }
  for (const char* joint_name : kMountingOffsetJoints) {
    if (skeleton_->joints.count(joint_name) == 0) {
      console_->Flush();
      std::cerr << "the skeleton definition has no joint \"" << joint_name
                << "\", which the mounting offsets of the leg trackers are measured from"
                << std::endl;
      EndProcess(logger_, -1);
    }
  }

  gfx::ViewerOptions options;
  options.program_name = "Tallowin Studio";
  options.ssaa_factor = 4;
  options.build_gui = false;
  options.open_imgui_window_for_user_callback = false;
  options.up_dir = gfx::UpDir::kZUp;
  viewer_ = std::make_unique<gfx::Viewer>(options);
  if (!viewer_->IsOpen()) {
    // No display or no OpenGL 3.3: nothing of the studio can be shown.
    std::cerr << "cannot open the studio window (is a display available?)" << std::endl;
    EndProcess(logger_, 1);
  }
  viewer_->LookAt(glm::vec3(3.0f, 0.0f, 2.0f), glm::vec3(0.0f, 0.0f, 1.0f), /*fly_to=*/false);

  for (const std::shared_ptr<Bone>& bone : skeleton_->bones) {
    if (gfx::SurfaceMesh* mesh =
            viewer_->RegisterSurfaceMesh(bone->name, bone->vertices, bone->faces)) {
      mesh->SetTransform(ToViewerTransform(bone->GetGlobalPose().GetMatrix()));
    }
  }
  viewer_->SetUserCallback([this] { UpdateFrame(); });

  for (int id : UdpTrackerIds) {
    auto subscriber = std::make_shared<Subscriber>(static_cast<std::uint16_t>(base_port_ + id),
                                                   kReceiveBufferSize);
    subscriber->SetCallback([this](std::uint8_t* buffer) { HandleUdpMessage(buffer); });
    subscribers_.push_back(std::move(subscriber));
  }
  publisher_ = std::make_shared<Publisher>(kPublishAddress, kPublishPort);

  SetMountingOffsets(*skeleton_, trackers_);

  virtual_tracker_ids_ = {3, 6, 7, 10, 4, 5};
  MakeBoxMesh(tracker_mesh_vertices_, tracker_mesh_faces_, 0.02f, 0.035f, 0.041f);
  for (int id : virtual_tracker_ids_) {
    viewer_->RegisterSurfaceMesh(TrackerRoleNames.at(id), tracker_mesh_vertices_,
                                 tracker_mesh_faces_);
  }

  Eigen::MatrixXf hmd_vertices;
  Eigen::MatrixXi hmd_faces;
  if (!LoadObj(kHmdModelPath, hmd_vertices, hmd_faces)) {
    if (logger_) logger_->info("Failed to load hmd obj");
    EndProcess(logger_, -1);
  }
  if (gfx::SurfaceMesh* hmd = viewer_->RegisterSurfaceMesh("Hmd", hmd_vertices, hmd_faces)) {
    hmd->Translate(glm::vec3(0.0f, 2.0f, 0.0f));
  }
}

TrackerServer::~TrackerServer() {
  stop_flag_.exchange(true);
  if (vr_thread_) {
    vr_thread_->join();
    vr_thread_.reset();
  }
  // Joins the receive threads and closes their sockets: no callback reaches this object after.
  subscribers_.clear();
  CloseLog(logger_);
  console_.reset();
}

void TrackerServer::Run() {
  for (const std::shared_ptr<Subscriber>& subscriber : subscribers_) subscriber->Start();
  vr_thread_ = std::make_unique<std::thread>(&TrackerServer::RunVrLoop, this);
  viewer_->Show();
  Stop();
}

void TrackerServer::Stop() {
  for (const std::shared_ptr<Subscriber>& subscriber : subscribers_) subscriber->Stop();
  stop_flag_.exchange(true);
}

}  // namespace tallowin
