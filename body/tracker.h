#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "body/skeleton.h"
#include "geometry/pose.h"
#include "recorded/imu_sample.h"

namespace tallowin {

// Steady (monotonic) clock in seconds, microsecond resolution. Only differences mean anything.
double GetSteadyTime();

// A device pose from the VR runtime, stamped with GetSteadyTime().
struct TrackerPoseSample {
  double time = 0.0;
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // R_W_device
  Eigen::Vector3d position = Eigen::Vector3d::Zero();      // world frame, metres
};

// An orientation reported by a body tracker. `time` is the sender's own stamp, kept as is;
// activity and rate use the arrival time instead.
struct TrackerOrientationSample {
  double time = 0.0;
  Eigen::Quaterniond orientation = Eigen::Quaterniond::Identity();  // x, y, z, w
};

struct TrackerStatus {
  float status_value = 0.0f;
  float battery = 0.0f;
  float temperature = 0.0f;
  bool status_flag = false;
};

// One tracked device: its binding to a skeleton joint, its recent samples (at most 1000 per
// queue), whether it is active (a sample within the last second) and its sample rate.
//
// Threading: the main thread constructs the tracker, binds it and reads it every frame; name,
// index, binding joint and binding pose belong to the main thread only. PushPose,
// PushOrientation and SetStatus may be called from any number of threads at once, concurrently
// with the main thread's reads. The queues, the rate window and the status are guarded by
// `mutex_`; `last_sample_time_`, `active_` and `rate_` are atomic so that they can be read
// without it.
class Tracker {
 public:
  using Clock = std::function<double()>;

  Tracker(std::string name, int index);
  // `clock` replaces GetSteadyTime (tests); it may be called from several threads at once.
  Tracker(std::string name, int index, Clock clock);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  void PushPose(const TrackerPoseSample& sample);
  void PushOrientation(const TrackerOrientationSample& sample);
  // Copy the newest sample out; false (and nothing written) when that queue is empty.
  bool GetLatestPose(TrackerPoseSample& sample);
  bool GetLatestOrientation(TrackerOrientationSample& sample);

  // Applies the one-second time-out, then reports whether the tracker is active.
  bool IsActive();
  // Samples per second over the last completed window; 0 while inactive.
  int GetRate();
  TrackerStatus GetStatus();
  void SetStatus(const TrackerStatus& status);

  std::string GetName() const;
  // The index given at construction; the studio and the set-up give every tracker 0.
  int GetIndex() const { return index_; }
  void SetBindingJoint(std::shared_ptr<Joint> joint);
  std::shared_ptr<Joint> GetBindingJoint() const;
  // Mounting offset: the device's pose in its joint's frame (T_joint_device).
  void SetBindingPose(const Pose& T_joint_device);
  Pose GetBindingPose() const;
  void Print();
  // Accepted and ignored.
  void AddImuSample(const ImuSample& sample);

 private:
  // Reads the queues themselves, which the interface shows only the newest sample of.
  friend struct TrackerTestAccess;

  // Appends under `mutex_`, caps the queue and runs the rate step.
  template <typename Sample>
  void Push(std::deque<Sample>& queue, const Sample& sample, double arrival_time);
  void UpdateRateLocked(double arrival_time);

  std::string name_;
  int index_;
  std::shared_ptr<Joint> binding_joint_;
  Pose binding_pose_;
  Clock clock_;

  std::mutex mutex_;
  std::deque<TrackerOrientationSample> orientation_samples_;
  std::deque<TrackerPoseSample> pose_samples_;
  std::atomic<double> last_sample_time_{0.0};
  TrackerStatus status_;
  std::atomic<bool> active_{false};
  std::atomic<int> rate_{0};
  int sample_count_ = 0;
  double rate_window_start_ = 0.0;
};

}  // namespace tallowin
