#pragma once

#include <Eigen/Core>
#include <array>
#include <cstdint>

#include "recorded/imu_sample.h"

namespace tallowin {

// Online estimate of a gyroscope's constant offset. It keeps the last 100 samples and, whenever
// that window has been still, adds the newest rate to a running average. After more than 1000
// still windows the average counts as converged; from then on a window is still only if its
// mean also agrees with the estimate within 0.002 rad/s, and each such window is appended to
// "../temp/onlineBias.txt" (relative to the working directory) as
//   time,window mean x,y,z,bias x,y,z
// in the stream's default number format. That file is opened once per process, by the first
// line of any estimator (emptying it), and shared by all; when it cannot be opened, one message
// says so on standard error and the lines are dropped while estimation goes on.
//
// No sample: a window that holds a rate with a NaN or infinite element is never still, so such a
// sample reaches neither the estimate nor the file while it is in the window (100 samples). A
// NaN threshold passes no window.
//
// The window statistics are single-precision, so that the verdicts match the recorded
// behaviour to the bit; the sums of accepted rates are 64-bit.
//
// Threading: none; one thread uses an estimator at a time. Opening the shared file is safe from
// several threads, writing lines from several threads at once is not. No allocation per sample.
class GyroBiasEstimator {
 public:
  static constexpr int kWindowSize = 100;

  // A window is still when its mean rate is at most max_mean_norm long, the standard deviation
  // of its rates about that mean is at most max_deviation, and no single rate lies more than
  // 0.01 from the mean (rad/s). Prints "100......" on standard output.
  GyroBiasEstimator(float max_mean_norm, float max_deviation);

  void AddSample(const ImuSample& s);
  // out = the estimate (zero before the first still window); true once converged.
  bool GetBias(Eigen::Vector3d& out) const;
  // The verdict on the latest sample's window (false before 100 samples).
  bool IsStatic() const { return window_static_; }

 private:
  bool CheckStatic();
  void WriteLogLine() const;

  std::array<ImuSample, kWindowSize> window_;
  std::int64_t count_ = 0;
  int next_index_ = 0;
  double last_time_ = 0.0;
  float max_mean_norm_;
  float max_deviation_;
  float inverse_window_size_ = 0.01f;
  bool window_static_ = false;
  Eigen::Vector3d window_mean_ = Eigen::Vector3d::Zero();
  std::int64_t static_window_count_ = 0;  // 64 bits: a long still run at 1 kHz never overflows
  Eigen::Vector3d static_gyro_sum_ = Eigen::Vector3d::Zero();
  bool converged_ = false;
  Eigen::Vector3d bias_ = Eigen::Vector3d::Zero();
};

}  // namespace tallowin
