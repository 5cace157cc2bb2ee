// The studio's own work in one frame, without rendering: the body solve with the HMD and all
// eight body trackers active and calibrated, the bone mesh transforms, the virtual tracker boxes
// and the outgoing message built and sent. Needs a display (the server owns its window); run it
// under xvfb-run.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/bench/calibrated_session.h"
#include "app/tests/test_access.h"
#include "app/tracker_server.h"
#include "app/viewer_transform.h"
#include "body/tracker.h"

namespace tallowin {
namespace {

using Access = TrackerServerTestAccess;
using bench::Calibrate;
using bench::FeedTrackers;

// Built once in main: each server binds the studio's fixed ports.
TrackerServer* server = nullptr;

void BM_FrameWithoutRendering(benchmark::State& state) {
  const std::shared_ptr<Skeleton> skeleton = Access::skeleton(*server);
  FeedTrackers(*server);
  double fed_at = GetSteadyTime();

  for (auto _ : state) {
    server->SolveBody();
    for (const std::shared_ptr<Bone>& bone : skeleton->bones) {
      if (gfx::SurfaceMesh* mesh = server->viewer().GetSurfaceMesh(bone->name)) {
        mesh->SetTransform(ToViewerTransform(bone->GetGlobalPose().GetMatrix()));
      }
    }
    server->PublishTrackers();

    // Trackers go inactive after a second without samples.
    if (GetSteadyTime() - fed_at > 0.5) {
      state.PauseTiming();
      FeedTrackers(*server);
      fed_at = GetSteadyTime();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_FrameWithoutRendering)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallowin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const tallowin::bench::StudioFolder folder;
  if (!folder.ok) return 1;
  tallowin::TrackerServer studio(folder.config);
  tallowin::bench::Calibrate(studio);
  tallowin::server = &studio;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
