// The studio's own work in one frame, without rendering: the body solve with the HMD and all
// eight body trackers active and calibrated, the bone mesh transforms, the virtual tracker boxes
// and the outgoing message built and sent. Needs a display (the server owns its window); run it
// under xvfb-run.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/tests/run_folder.h"
#include "app/tests/test_access.h"
#include "app/tests/tracker_feed.h"
#include "app/tracker_server.h"
#include "app/viewer_transform.h"
#include "body/body_config.h"
#include "body/tracker.h"

namespace tallowin {
namespace {

using Access = TrackerServerTestAccess;

// Body trackers worn slightly turned, as straps leave them.
Eigen::Quaterniond Worn(int id) { return Turn(7.0 * id, Eigen::Vector3d(1, id, 2)); }

// Samples that keep every tracker active: the HMD over the head, the body trackers turned
// a little from their T-pose records.
void FeedTrackers(TrackerServer& server) {
  auto& trackers = Access::trackers(server);
  PushPose(*trackers.at(0), Turn(10, Eigen::Vector3d::UnitZ()).toRotationMatrix(),
           Eigen::Vector3d(0.1, 0.0, 1.6));
  for (int id = 3; id <= 10; ++id) {
    PushOrientation(*trackers.at(id), Worn(id) * Turn(15, Eigen::Vector3d(0, 1, 1)));
  }
}

void Calibrate(TrackerServer& server) {
  auto& trackers = Access::trackers(server);
  PushPose(*trackers.at(0), Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.0, 0.0, 1.6));
  for (int id = 3; id <= 10; ++id) PushOrientation(*trackers.at(id), Worn(id));
  server.SetTPose();
  for (int id = 3; id <= 10; ++id) {
    PushOrientation(*trackers.at(id), Worn(id) * Turn(60, Eigen::Vector3d::UnitX()));
  }
  server.SetSPose();
  server.Calibrate();
}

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
  tallowin::testing::TempRunFolder folder;
  tallowin::testing::ScopedWorkingDirectory working_directory(folder.run());
  nlohmann::json config;
  if (!tallowin::LoadSkeletonConfig("./default_human_joints.json", tallowin::SimpleParams{},
                                    config)) {
    return 1;
  }
  tallowin::TrackerServer studio(config);
  tallowin::Calibrate(studio);
  tallowin::server = &studio;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
