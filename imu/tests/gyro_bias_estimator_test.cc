#include "imu/gyro_bias_estimator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "imu/tests/bad_sample_cases.h"
#include "imu/tests/imu_stream_generator.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;

ImuSample Rate(double t, const Eigen::Vector3d& gyro) {
  ImuSample s;
  s.t = t;
  s.gyro = gyro;
  s.accel = {0, 0, 9.81};
  return s;
}

struct WindowCase {
  const char* name;
  float max_mean_norm, max_deviation;
  std::vector<Eigen::Vector3d> rates;  // 100 samples
  bool still;
};

std::vector<Eigen::Vector3d> Constant(const Eigen::Vector3d& rate) { return {100, rate}; }

std::vector<Eigen::Vector3d> WithOutlier(double outlier) {
  std::vector<Eigen::Vector3d> rates(100, Eigen::Vector3d::Zero());
  rates[37].x() = outlier;
  return rates;
}

std::vector<Eigen::Vector3d> Alternating(double amplitude) {
  std::vector<Eigen::Vector3d> rates;
  for (int i = 0; i < 100; ++i) rates.push_back({i % 2 ? amplitude : -amplitude, 0, 0});
  return rates;
}

// The verdict on the first full window.
TEST(GyroBiasEstimatorTest, StillWindowTable) {
  const WindowCase cases[] = {
      {"quiet and small", 0.01f, 0.005f, Constant({0.001, 0, 0}), true},
      {"mean too long", 0.01f, 0.005f, Constant({0.008, -0.008, 0}), false},
      {"mean exactly zero with no mean allowed", 0.0f, 0.005f, Constant({0, 0, 0}), true},
      {"tiny mean with no mean allowed", 0.0f, 0.005f, Constant({0, 1e-6, 0}), false},
      {"spread too wide", 0.01f, 0.005f, Alternating(0.006), false},
      {"spread within bounds", 0.01f, 0.005f, Alternating(0.004), true},
      // Mean and spread pass, one rate lies 0.0104 from the mean.
      {"one far sample", 0.01f, 0.005f, WithOutlier(0.0105), false},
      {"one sample just within 0.01", 0.01f, 0.005f, WithOutlier(0.0095), true},
  };
  for (const WindowCase& c : cases) {
    GyroBiasEstimator estimator(c.max_mean_norm, c.max_deviation);
    Eigen::Vector3d bias(9, 9, 9);
    for (int i = 0; i < 99; ++i) {
      estimator.AddSample(Rate(0.01 * i, c.rates[i]));
      ASSERT_FALSE(estimator.IsStatic()) << c.name << " " << i;  // no full window yet
    }
    EXPECT_FALSE(estimator.GetBias(bias));
    EXPECT_EQ(bias, Eigen::Vector3d::Zero()) << c.name;
    estimator.AddSample(Rate(0.99, c.rates[99]));
    EXPECT_EQ(estimator.IsStatic(), c.still) << c.name;
    EXPECT_FALSE(estimator.GetBias(bias));
    // A still window adds its newest raw rate: the estimate is that rate, exactly.
    EXPECT_EQ(bias, c.still ? c.rates[99] : Eigen::Vector3d::Zero()) << c.name;
  }
}

// A bad rate in the first still part of a recording: no window that holds it is still, and the
// estimate at its end is within 1e-3 rad/s of the clean run's (far fewer than the 1000 still
// windows that would converge and write a file).
TEST(GyroBiasEstimatorTest, WindowWithABadRateIsNeverStill) {
  const imu_test::ImuStream stream = imu_test::BadCaseRecording();
  const std::size_t bad_at = imu_test::SampleIndexAt(5.0);
  const std::size_t end = imu_test::SampleIndexAt(9.5);
  auto run = [&](const imu_test::BadSample* bad, Eigen::Vector3d& bias) {
    GyroBiasEstimator estimator(0.05f, 0.005f);
    std::size_t still_windows = 0;
    for (std::size_t i = 0; i <= end; ++i) {
      ImuSample s = imu_test::ToImuSample(stream.samples[i]);
      if (bad != nullptr && i == bad_at) s.gyro[bad->axis] = bad->value;
      estimator.AddSample(s);
      if (bad != nullptr && i >= bad_at && i < bad_at + GyroBiasEstimator::kWindowSize) {
        EXPECT_FALSE(estimator.IsStatic()) << i;
      }
      if (estimator.IsStatic()) ++still_windows;
    }
    EXPECT_FALSE(estimator.GetBias(bias));
    return still_windows;
  };
  Eigen::Vector3d clean_bias;
  ASSERT_GT(run(nullptr, clean_bias), 500u);
  for (const imu_test::BadSample& bad : imu_test::BadSamples()) {
    if (bad.target != imu_test::BadTarget::kGyro) continue;
    SCOPED_TRACE(bad.name);
    Eigen::Vector3d bias;
    run(&bad, bias);
    EXPECT_LT((bias - clean_bias).norm(), 1e-3);
  }
}

// Scenarios that reach convergence write to "../temp/onlineBias.txt", which a process opens
// only once; each runs in a child process of its own, in a working folder below a fresh
// temporary folder, and reports failed checks on standard error.
class GyroBiasLogTest : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string pattern = (fs::temp_directory_path() / "tallowin-bias-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs `scenario` in a child process working in root/work; true when the child ended normally
  // with `expected_stderr` as all it wrote on standard error.
  void RunInChild(const std::function<void()>& scenario, const std::string& expected_stderr) {
    const std::string work = (root_ / "work").string();
    EXPECT_EXIT(
        {
          if (chdir(work.c_str()) != 0) std::exit(2);
          scenario();
          std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq(expected_stderr));
  }

  std::vector<std::string> LogLines() const {
    std::ifstream file(root_ / "temp" / "onlineBias.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  fs::path root_;
};

void Check(bool ok, const char* what) {
  if (!ok) std::cerr << "check failed: " << what << "\n";
}

const Eigen::Vector3d kLoggedRate(0.001, -0.0005, 2e-05);

// Feeds the constant rate so that the 1100th sample, the one that converges, has t = t_end.
void ConvergeAt(GyroBiasEstimator& estimator, const Eigen::Vector3d& rate, double t_end) {
  Eigen::Vector3d bias;
  for (int k = 1; k <= 1100; ++k) {
    estimator.AddSample(Rate(t_end - 0.01 * (1100 - k), rate));
    if (k == 1099) Check(!estimator.GetBias(bias), "1000 still windows do not converge");
  }
  Check(estimator.GetBias(bias), "the 1001st still window converges");
}

TEST_F(GyroBiasLogTest, ConvergedStillWindowsAreLoggedAndStrayWindowsRejected) {
  fs::create_directory(root_ / "temp");
  std::ofstream(root_ / "temp" / "onlineBias.txt") << "left from an earlier run\n";
  RunInChild(
      [] {
        GyroBiasEstimator first(0.01f, 0.005f);
        ConvergeAt(first, kLoggedRate, 12.5);
        // Drift away by 0.003: windows whose mean strays more than 0.002 from the estimate are
        // not still, leave the estimate alone and write nothing.
        Eigen::Vector3d bias_before, bias_after;
        int rejected = 0;
        for (int k = 1; k <= 300; ++k) {
          first.GetBias(bias_before);
          first.AddSample(Rate(12.5 + 0.01 * k, kLoggedRate + Eigen::Vector3d(0.003, 0, 0)));
          first.GetBias(bias_after);
          if (!first.IsStatic()) {
            ++rejected;
            Check(bias_after == bias_before, "a rejected window leaves the estimate");
          }
        }
        Check(rejected > 200 && !first.IsStatic(), "the strayed windows are rejected");
        // A second estimator appends to the same file.
        GyroBiasEstimator second(0.01f, 0.005f);
        ConvergeAt(second, {0, 0, 0.004}, 100.0);
      },
      "");
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "12.5,0.001,-0.0005,2e-05,0.001,-0.0005,2e-05");
  EXPECT_EQ(lines.back(), "100,0,0,0.004,0,0,0.004");
  // One line per accepted window of either estimator: the converging ones, plus the first's
  // windows that still agreed while the rate drifted.
  EXPECT_LT(lines.size(), 2u + 100u);
  for (const std::string& line : lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
  }
}

TEST_F(GyroBiasLogTest, MissingLogFolderIsReportedOnceAndEstimationGoesOn) {
  RunInChild(
      [] {
        GyroBiasEstimator estimator(0.01f, 0.005f);
        ConvergeAt(estimator, kLoggedRate, 12.5);
        for (int k = 1; k <= 500; ++k) estimator.AddSample(Rate(12.5 + 0.01 * k, kLoggedRate));
        Eigen::Vector3d bias;
        Check(estimator.GetBias(bias) && (bias - kLoggedRate).norm() < 1e-15,
              "the estimate is unaffected");
      },
      "failed to open file: ../temp/onlineBias.txt\n");
  EXPECT_FALSE(fs::exists(root_ / "temp"));
}

// Averaging N still samples of noise sigma per axis leaves an error of about
// sqrt(3) sigma / sqrt(N) rad/s.
TEST_F(GyroBiasLogTest, NoisyStillStreamConvergesToTheTrueBias) {
  fs::create_directory(root_ / "temp");
  RunInChild(
      [] {
        imu_test::ImuStreamOptions options;
        options.gyro_bias_rad_s = {0.003, -0.002, 0.001};
        options.gyro_noise_rad_s = 0.001;
        options.seed = 7;
        const imu_test::ImuStream stream = imu_test::GenerateImuStream({{30.0}}, options);
        GyroBiasEstimator estimator(0.01f, 0.005f);
        for (const imu_test::ImuStreamSample& s : stream.samples) {
          estimator.AddSample(imu_test::ToImuSample(s));
        }
        Eigen::Vector3d bias;
        Check(estimator.GetBias(bias), "converged");
        Check((bias - options.gyro_bias_rad_s).norm() < 2e-4, "within 2e-4 rad/s of the bias");
      },
      "");
}

}  // namespace
}  // namespace tallowin
