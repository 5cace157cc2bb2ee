#include "imu/gyro_bias_estimator.h"

#include <cmath>
#include <fstream>
#include <iostream>

namespace tallowin {

namespace {

constexpr char kOnlineBiasPath[] = "../temp/onlineBias.txt";
// Converged after more than this many still windows.
constexpr std::int64_t kConvergedWindows = 1000;
// Largest distance of one rate from the window mean, and of a converged window's mean from the
// estimate (rad/s).
constexpr double kMaxSingleDeviation = 0.01;
constexpr double kMaxConvergedMeanOffset = 0.002;

std::ofstream OpenOnlineBiasFile() {
  std::ofstream file(kOnlineBiasPath);
  // Once per process: a missing folder would otherwise be reported at every accepted window.
  if (!file.is_open()) std::cerr << "failed to open file: " << kOnlineBiasPath << "\n";
  return file;
}

std::ofstream& OnlineBiasFile() {
  static std::ofstream file = OpenOnlineBiasFile();  // closed at process exit
  return file;
}

}  // namespace

GyroBiasEstimator::GyroBiasEstimator(float max_mean_norm, float max_deviation)
    : max_mean_norm_(max_mean_norm), max_deviation_(max_deviation) {
  std::cout << kWindowSize << "......\n";
}

void GyroBiasEstimator::AddSample(const ImuSample& s) {
  window_[next_index_] = s;
  if (count_ < kWindowSize) ++count_;
  next_index_ = (next_index_ + 1) % kWindowSize;
  last_time_ = s.t;
  window_static_ = CheckStatic();
  if (window_static_) {
    ++static_window_count_;
    static_gyro_sum_ += s.gyro;
    bias_ = static_gyro_sum_ / static_cast<double>(static_window_count_);
    if (static_window_count_ > kConvergedWindows) converged_ = true;
  }
  if (converged_ && window_static_) WriteLogLine();
}

bool GyroBiasEstimator::CheckStatic() {
  if (count_ < kWindowSize) return false;

  // Single precision throughout; each 64-bit sample value meets the 32-bit accumulator in
  // double arithmetic and the result is rounded back.
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (const ImuSample& s : window_) {
    for (int axis = 0; axis < 3; ++axis) {
      sum[axis] = static_cast<float>(static_cast<double>(sum[axis]) + s.gyro[axis]);
    }
  }
  const float mean[3] = {sum[0] * inverse_window_size_, sum[1] * inverse_window_size_,
                         sum[2] * inverse_window_size_};
  // Each test is written to fail on NaN, which a NaN or infinite rate in the window leaves in
  // the statistics (a "greater than" would pass it).
  if (!(std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]) <= max_mean_norm_)) {
    return false;
  }

  float squared_sum = 0.0f;
  float squared_max = 0.0f;
  for (const ImuSample& s : window_) {
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
      const float d = static_cast<float>(s.gyro[axis] - static_cast<double>(mean[axis]));
      squared += d * d;
    }
    squared_sum += squared;
    if (squared > squared_max) squared_max = squared;
  }
  if (!(std::sqrt(inverse_window_size_ * squared_sum) <= max_deviation_)) return false;
  if (!(static_cast<double>(std::sqrt(squared_max)) <= kMaxSingleDeviation)) return false;

  window_mean_ = Eigen::Vector3d(mean[0], mean[1], mean[2]);
  if (converged_ && (window_mean_ - bias_).norm() > kMaxConvergedMeanOffset) return false;
  return true;
}

bool GyroBiasEstimator::GetBias(Eigen::Vector3d& out) const {
  out = bias_;
  return converged_;
}

void GyroBiasEstimator::WriteLogLine() const {
  std::ofstream& file = OnlineBiasFile();
  if (!file.is_open()) return;
  file << last_time_ << ',' << window_mean_.x() << ',' << window_mean_.y() << ','
       << window_mean_.z() << ',' << bias_.x() << ',' << bias_.y() << ',' << bias_.z() << std::endl;
}

}  // namespace tallowin
