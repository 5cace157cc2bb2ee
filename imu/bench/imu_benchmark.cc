// Cost of one update of each IMU filter and estimator, in samples per second per core
// (items_per_second), and as a ratio to the gradient-descent filter's update measured in the
// same run (vs_filter: 2 means twice as slow). allocs_per_sample counts global operator new
// calls inside the timed loop; every update is meant to allocate nothing.
//
// The full estimator's updates and the offline batch are also given as a ratio to the basic
// estimator's update of the same kind measured in the same run (vs_basic), and the offline batch
// as a ratio to the full estimator's 9D update (vs_online_full); the offline figures at 1e4, 1e5
// and 1e6 samples show whether its cost per sample stays flat, i.e. the whole grows linearly.
//
// All benchmarks cycle through the same recorded-like stream: a tilted sensor turning slowly,
// with noise, bias and a magnetometer. To add an estimator, write its per-sample step and pass
// it to RunPerSample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "imu/basic_orientation_estimator.h"
#include "imu/gyro_bias_estimator.h"
#include "imu/offline_estimation.h"
#include "imu/orientation_estimator.h"
#include "imu/orientation_filter.h"
#include "imu/tests/imu_stream_generator.h"

namespace {

std::atomic<std::int64_t> allocation_count{0};

}  // namespace

// The counting replacements of the global allocation functions take their memory from malloc,
// so their deletes free it; the compiler cannot see that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tallowin {
namespace {

constexpr std::size_t kStreamLength = 4096;  // a power of two: cheap cycling

struct BenchStream {
  std::vector<ImuSample> imu;        // for the filter and the bias estimator
  imu_test::ImuStreamArrays arrays;  // x, y, z triples for the estimators
};

const BenchStream& Stream() {
  static const BenchStream stream = [] {
    imu_test::ImuStreamOptions options;
    options.q_W_S_start = Eigen::Quaterniond(0.95, 0.2, -0.2, 0.1);
    options.gyro_bias_rad_s = {0.004, -0.003, 0.002};
    options.gyro_noise_rad_s = 0.005;
    options.accel_noise_m_s2 = 0.05;
    options.mag_noise = 0.01;
    const imu_test::ImuStream generated =
        imu_test::GenerateImuStream({{kStreamLength * 0.01, {0.1, 0.05, 0.3}}}, options);
    BenchStream s;
    for (const imu_test::ImuStreamSample& sample : generated.samples) {
      s.imu.push_back(imu_test::ToImuSample(sample));
    }
    s.arrays = imu_test::ToArrays(generated.samples);
    return s;
  }();
  return stream;
}

// Runs step(i) for one sample per iteration, i cycling through the stream, and returns the wall
// time per sample in nanoseconds; the allocations inside the loop go to allocs_per_sample.
template <class Step>
double TimePerSample(benchmark::State& state, Step step) {
  const std::int64_t allocations_before = allocation_count.load();
  const auto start = std::chrono::steady_clock::now();
  std::size_t i = 0;
  for (auto _ : state) {
    step(i);
    i = (i + 1) & (kStreamLength - 1);
  }
  const double elapsed_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  const double samples = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["allocs_per_sample"] =
      static_cast<double>(allocation_count.load() - allocations_before) / samples;
  state.SetItemsProcessed(state.iterations());
  return elapsed_ns / samples;
}

// A reference figure: step(i) over the whole stream, 50 times, best of five rounds, in ns per
// sample. Timed once per run outside the benchmark loops, so that every ratio divides by the
// same figure.
template <class Step>
double BestNsPerSample(Step step) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int repeat = 0; repeat < 50; ++repeat) {
      for (std::size_t i = 0; i < kStreamLength; ++i) step(i);
    }
    const double ns_total =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns_total / (50.0 * kStreamLength));
  }
  return best;
}

// OrientationFilter::Update per sample.
double FilterNsPerSample() {
  static const double ns = [] {
    const BenchStream& stream = Stream();
    OrientationFilter filter({0, 0, 0}, {0, 0, 0}, 0.05);
    filter.Init(0.0, Eigen::Quaterniond::Identity(), stream.imu[0]);
    const double best = BestNsPerSample([&](std::size_t i) { filter.Update(stream.imu[i]); });
    Eigen::Quaterniond q;
    filter.GetOrientation(q, OrientationFilter::kFused);
    benchmark::DoNotOptimize(q);
    return best;
  }();
  return ns;
}

double BasicEstimatorNs(bool with_mag) {
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  BasicOrientationEstimator estimator(0.01);
  const double best = BestNsPerSample([&](std::size_t i) {
    if (with_mag) {
      estimator.Update(&a.gyro[3 * i], &a.accel[3 * i], &a.mag[3 * i]);
    } else {
      estimator.Update(&a.gyro[3 * i], &a.accel[3 * i]);
    }
  });
  benchmark::DoNotOptimize(estimator.GetHeadingOffset());
  return best;
}

// BasicOrientationEstimator::Update per sample, without (6D) or with (9D) the magnetometer.
double BasicNsPerSample(bool with_mag) {
  static const double ns[2] = {[] { return BasicEstimatorNs(false); }(),
                               [] { return BasicEstimatorNs(true); }()};
  return ns[with_mag ? 1 : 0];
}

// OrientationEstimator::Update per sample with the magnetometer.
double FullNsPerSample() {
  static const double ns = [] {
    const imu_test::ImuStreamArrays& a = Stream().arrays;
    OrientationEstimator estimator(0.01);
    const double best = BestNsPerSample(
        [&](std::size_t i) { estimator.Update(&a.gyro[3 * i], &a.accel[3 * i], &a.mag[3 * i]); });
    benchmark::DoNotOptimize(estimator.GetHeadingOffset());
    return best;
  }();
  return ns;
}

template <class Step>
void RunPerSample(benchmark::State& state, Step step) {
  const double ns = TimePerSample(state, step);
  state.counters["vs_filter"] = ns / FilterNsPerSample();
}

void BM_OrientationFilterUpdate(benchmark::State& state) {
  const BenchStream& stream = Stream();
  OrientationFilter filter({0, 0, 0}, {0, 0, 0}, 0.05);
  filter.Init(0.0, Eigen::Quaterniond::Identity(), stream.imu[0]);
  RunPerSample(state, [&](std::size_t i) { filter.Update(stream.imu[i]); });
  Eigen::Quaterniond q;
  filter.GetOrientation(q, OrientationFilter::kFused);
  benchmark::DoNotOptimize(q);
}
BENCHMARK(BM_OrientationFilterUpdate);

// The dearest path: both passes over the window on every sample. A zero deviation bound lets no
// window count as still, so the estimator never converges and never writes its log.
void BM_GyroBiasEstimatorAddSample(benchmark::State& state) {
  const BenchStream& stream = Stream();
  GyroBiasEstimator estimator(1.0f, 0.0f);
  RunPerSample(state, [&](std::size_t i) { estimator.AddSample(stream.imu[i]); });
  benchmark::DoNotOptimize(estimator.IsStatic());
}
BENCHMARK(BM_GyroBiasEstimatorAddSample);

void BM_BasicEstimatorUpdate6D(benchmark::State& state) {
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  BasicOrientationEstimator estimator(0.01);
  RunPerSample(state, [&](std::size_t i) { estimator.Update(&a.gyro[3 * i], &a.accel[3 * i]); });
  double q[4];
  estimator.GetOrientation6D(q);
  benchmark::DoNotOptimize(q);
}
BENCHMARK(BM_BasicEstimatorUpdate6D);

void BM_BasicEstimatorUpdate9D(benchmark::State& state) {
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  BasicOrientationEstimator estimator(0.01);
  RunPerSample(state, [&](std::size_t i) {
    estimator.Update(&a.gyro[3 * i], &a.accel[3 * i], &a.mag[3 * i]);
  });
  double q[4];
  estimator.GetOrientation9D(q);
  benchmark::DoNotOptimize(q);
}
BENCHMARK(BM_BasicEstimatorUpdate9D);

// UpdateBatch over the whole stream per iteration; figures per sample. Without outputs it does
// the same work as BM_BasicEstimatorUpdate9D; with all three it also forms both orientations.
void BM_BasicEstimatorUpdateBatch9D(benchmark::State& state) {
  const bool with_outputs = state.range(0) != 0;
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  BasicOrientationEstimator estimator(0.01);
  std::vector<double> out6d(4 * kStreamLength), out9d(4 * kStreamLength), heading(kStreamLength);
  const std::int64_t allocations_before = allocation_count.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    estimator.UpdateBatch(a.gyro.data(), a.accel.data(), a.mag.data(), kStreamLength,
                          with_outputs ? out6d.data() : nullptr,
                          with_outputs ? out9d.data() : nullptr,
                          with_outputs ? heading.data() : nullptr);
    benchmark::DoNotOptimize(estimator.GetHeadingOffset());
  }
  const double samples = static_cast<double>(state.iterations()) * kStreamLength;
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["allocs_per_sample"] =
      static_cast<double>(allocation_count.load() - allocations_before) / samples;
  state.counters["vs_filter"] = ns / samples / FilterNsPerSample();
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
BENCHMARK(BM_BasicEstimatorUpdateBatch9D)->ArgName("outputs")->Arg(0)->Arg(1);

void BM_FullEstimatorUpdate6D(benchmark::State& state) {
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  OrientationEstimator estimator(0.01);
  const double ns = TimePerSample(
      state, [&](std::size_t i) { estimator.Update(&a.gyro[3 * i], &a.accel[3 * i]); });
  state.counters["vs_filter"] = ns / FilterNsPerSample();
  state.counters["vs_basic"] = ns / BasicNsPerSample(false);
  double q[4];
  estimator.GetOrientation6D(q);
  benchmark::DoNotOptimize(q);
}
BENCHMARK(BM_FullEstimatorUpdate6D);

void BM_FullEstimatorUpdate9D(benchmark::State& state) {
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  OrientationEstimator estimator(0.01);
  const double ns = TimePerSample(state, [&](std::size_t i) {
    estimator.Update(&a.gyro[3 * i], &a.accel[3 * i], &a.mag[3 * i]);
  });
  state.counters["vs_filter"] = ns / FilterNsPerSample();
  state.counters["vs_basic"] = ns / BasicNsPerSample(true);
  double q[4];
  estimator.GetOrientation9D(q);
  benchmark::DoNotOptimize(q);
}
BENCHMARK(BM_FullEstimatorUpdate9D);

// EstimateOrientationOffline over n samples (the stream repeated) with every output given;
// figures per sample. Its working memory is allocated once per call (allocs_per_call).
void BM_OfflineEstimation(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const imu_test::ImuStreamArrays& a = Stream().arrays;
  std::vector<double> gyro(3 * n), accel(3 * n), mag(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = 3 * (i & (kStreamLength - 1));
    std::copy(&a.gyro[k], &a.gyro[k] + 3, &gyro[3 * i]);
    std::copy(&a.accel[k], &a.accel[k] + 3, &accel[3 * i]);
    std::copy(&a.mag[k], &a.mag[k] + 3, &mag[3 * i]);
  }
  std::vector<double> q6(4 * n), q9(4 * n), heading(n), bias(3 * n), sigma(n);
  std::vector<std::uint8_t> rest(n), disturbed(n);
  const OrientationEstimatorParams params;
  const std::int64_t allocations_before = allocation_count.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    EstimateOrientationOffline(gyro.data(), accel.data(), mag.data(), n, 0.01, params, q6.data(),
                               q9.data(), heading.data(), bias.data(), sigma.data(), rest.data(),
                               disturbed.data());
    benchmark::DoNotOptimize(q9.data());
  }
  const double calls = static_cast<double>(state.iterations());
  const double ns_per_sample =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      (calls * static_cast<double>(n));
  state.counters["ns_per_sample"] = ns_per_sample;
  state.counters["allocs_per_call"] =
      static_cast<double>(allocation_count.load() - allocations_before) / calls;
  state.counters["vs_basic"] = ns_per_sample / BasicNsPerSample(true);
  state.counters["vs_online_full"] = ns_per_sample / FullNsPerSample();
  state.SetItemsProcessed(static_cast<std::int64_t>(calls * static_cast<double>(n)));
}
BENCHMARK(BM_OfflineEstimation)
    ->ArgName("samples")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallowin

BENCHMARK_MAIN();
