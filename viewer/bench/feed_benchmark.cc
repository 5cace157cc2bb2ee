// How long a feeding call waits while the worker draws 10,000 trajectory points and 100 boxes,
// beside the same call with no worker running. Run under a display (xvfb-run -a); the ratio of
// the two medians is the figure to watch (goal: 2 or less).
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

// The calls measured: each takes one of the two layers the worker copies in full every frame.
void FeedCalls(PangoViewer& viewer, benchmark::State& state) {
  BBox3d box;
  box.id = 0;
  box.size_x = box.size_y = box.size_z = 0.04f;
  float shade = 0.0f;
  for (auto _ : state) {
    shade = shade > 1.0f ? 0.0f : shade + 0.001f;
    viewer.SetTrajectoryColor({shade, 0.2f, 0.6f});
    box.r = shade;
    viewer.AddBBox(box);
  }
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

BENCHMARK(BM_FeedWithoutWorker)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FeedWhileWorkerDraws)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
}  // namespace tallowin

BENCHMARK_MAIN();
