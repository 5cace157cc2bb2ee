#include "body/tracker.h"

#include <chrono>
#include <iostream>
#include <utility>

namespace tallowin {
namespace {

constexpr std::size_t kMaxQueuedSamples = 1000;
constexpr double kActiveTimeout = 1.0;  // seconds without a sample before a tracker is lost
constexpr double kRateWindow = 1.0;     // seconds

}  // namespace

double GetSteadyTime() {
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  const long long microseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 1000;
  return static_cast<double>(microseconds) * 1e-6;
}

Tracker::Tracker(std::string name, int index) : Tracker(std::move(name), index, GetSteadyTime) {}

Tracker::Tracker(std::string name, int index, Clock clock)
    : name_(std::move(name)), index_(index), clock_(std::move(clock)) {}

template <typename Sample>
void Tracker::Push(std::deque<Sample>& queue, const Sample& sample, double arrival_time) {
  // The time stamp, the queue, the rate window and the active flag change together under the
  // lock, so IsActive (which tests and clears under the same lock) can never undo this push.
  std::lock_guard<std::mutex> lock(mutex_);
  last_sample_time_.exchange(arrival_time);
  queue.push_back(sample);
  if (queue.size() > kMaxQueuedSamples) queue.pop_front();
  UpdateRateLocked(arrival_time);
  active_.exchange(true);
}

void Tracker::UpdateRateLocked(double arrival_time) {
  if (!active_.load()) {
    // First sample, or first after a time-out: it opens a fresh window and counts in it.
    rate_window_start_ = arrival_time;
    rate_.store(0);
    sample_count_ = 0;
  }
  ++sample_count_;
  const double elapsed = arrival_time - rate_window_start_;
  if (elapsed >= kRateWindow) {
    rate_.store(static_cast<int>(static_cast<double>(sample_count_) / elapsed));
    rate_window_start_ = arrival_time;
    sample_count_ = 0;
  }
}

void Tracker::PushPose(const TrackerPoseSample& sample) {
  Push(pose_samples_, sample, sample.time);
}

void Tracker::PushOrientation(const TrackerOrientationSample& sample) {
  // The sender's stamp is in its own units; activity follows the arrival on our clock.
  Push(orientation_samples_, sample, clock_());
}

bool Tracker::GetLatestPose(TrackerPoseSample& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pose_samples_.empty()) return false;
  sample = pose_samples_.back();
  return true;
}

bool Tracker::GetLatestOrientation(TrackerOrientationSample& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (orientation_samples_.empty()) return false;
  sample = orientation_samples_.back();
  return true;
}

bool Tracker::IsActive() {
  // Read the clock first: a push that lands before the lock is then newer than `now` and keeps
  // the tracker active; one that lands after the lock sets the flag again.
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_.load() && now - last_sample_time_.load() > kActiveTimeout) active_.exchange(false);
  return active_.load();
}

int Tracker::GetRate() { return active_.load() ? rate_.load() : 0; }

TrackerStatus Tracker::GetStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void Tracker::SetStatus(const TrackerStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

std::string Tracker::GetName() const { return name_; }

void Tracker::SetBindingJoint(std::shared_ptr<Joint> joint) { binding_joint_ = std::move(joint); }

std::shared_ptr<Joint> Tracker::GetBindingJoint() const { return binding_joint_; }

void Tracker::SetBindingPose(const Pose& T_joint_device) { binding_pose_ = T_joint_device; }

Pose Tracker::GetBindingPose() const { return binding_pose_; }

void Tracker::Print() {
  std::cout << "tracker name: " << name_
            << ", binding joint: " << (binding_joint_ ? binding_joint_->GetName() : std::string())
            << std::endl;
}

void Tracker::AddImuSample(const ImuSample& /*sample*/) {}

}  // namespace tallowin
