// How long a feeding call waits while the worker draws 10,000 trajectory points and 100 boxes,
// beside the same call with no worker running. Run under a display (xvfb-run -a); the ratio of
// the two p50 figures is the one to watch (goal: 2 or less).
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gfx/gl_window.h"
#include "viewer/pango_viewer.h"

namespace tallowin {
namespace {

constexpr int kTrajectoryPoints = 10000;
constexpr int kBoxes = 100;

std::unique_ptr<PangoViewer> LoadedViewer() {
  auto viewer = std::make_unique<PangoViewer>(1120, 640);
  for (int i = 0; i < kTrajectoryPoints; ++i) {
    const float t = 0.001f * static_cast<float>(i);
    viewer->AddTrajectoryPoint({std::cos(10 * t), std::sin(10 * t), 0.1f * t});
  }
  for (int id = 0; id < kBoxes; ++id) {
    BBox3d box;
    box.id = id;
    box.x = 0.05f * static_cast<float>(id % 10);
    box.y = 0.05f * static_cast<float>(id / 10);
    box.size_x = box.size_y = box.size_z = 0.04f;
    box.g = 1.0f;
    viewer->AddBBox(box);
  }
  return viewer;
}

// The calls measured, one at a time: each takes one of the two layers that the worker copies in
// full every frame. Besides the mean (the benchmark's time), the counters give the distribution
// of single calls in nanoseconds: p50 is the figure to compare, p99 and max show the calls that
// met a copy in progress.
void FeedCalls(PangoViewer& viewer, benchmark::State& state) {
  BBox3d box;
  box.id = 0;
  box.size_x = box.size_y = box.size_z = 0.04f;
  float shade = 0.0f;
  std::vector<double> call_ns;
  call_ns.reserve(1 << 20);
  bool trajectory_call = true;
  for (auto _ : state) {
    shade = shade > 1.0f ? 0.0f : shade + 0.001f;
    box.r = shade;
    const auto start = std::chrono::steady_clock::now();
    if (trajectory_call) {
      viewer.SetTrajectoryColor({shade, 0.2f, 0.6f});
    } else {
      viewer.AddBBox(box);
    }
    const auto end = std::chrono::steady_clock::now();
    trajectory_call = !trajectory_call;
    const double ns = std::chrono::duration<double, std::nano>(end - start).count();
    state.SetIterationTime(ns * 1e-9);
    if (call_ns.size() < call_ns.capacity()) call_ns.push_back(ns);
  }
  if (call_ns.empty()) return;
  std::sort(call_ns.begin(), call_ns.end());
  const auto at = [&](double q) {
    return call_ns[static_cast<std::size_t>(q * static_cast<double>(call_ns.size() - 1))];
  };
  state.counters["p50_ns"] = at(0.5);
  state.counters["p99_ns"] = at(0.99);
  state.counters["max_ns"] = call_ns.back();
}

void BM_FeedWithoutWorker(benchmark::State& state) {
  auto viewer = LoadedViewer();
  FeedCalls(*viewer, state);
}

void BM_FeedWhileWorkerDraws(benchmark::State& state) {
  auto viewer = LoadedViewer();
  std::atomic<int> frames{0};
  viewer->SetFrameHook([&](gfx::GlWindow&) { ++frames; });
  viewer->Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frames.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (frames.load() < 2) {
    viewer->Stop();
    state.SkipWithError("the viewer's window did not open (run under xvfb-run -a)");
    return;
  }
  const int before = frames.load();
  FeedCalls(*viewer, state);
  state.counters["worker_frames"] = frames.load() - before;
  viewer->Stop();
}

BENCHMARK(BM_FeedWithoutWorker)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime();
BENCHMARK(BM_FeedWhileWorkerDraws)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime();

}  // namespace
}  // namespace tallowin

BENCHMARK_MAIN();
