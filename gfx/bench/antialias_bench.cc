// Frame cost of the anti-aliasing modes: the scene of a studio session (a skeleton's worth of
// bone meshes, six tracker boxes, the floor grid) drawn into each mode's buffers and reduced onto
// a 1280x720 window, waited for with glFinish. Run under Xvfb: xvfb-run -a ./gfx_antialias_bench
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gfx/antialias_target.h"
#include "gfx/orbit_camera.h"
#include "gfx/scene_renderer.h"
#include "gfx/viewer.h"

namespace tallowin::gfx {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

void Box(Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces, float w, float h, float d) {
  vertices.resize(8, 3);
  for (int i = 0; i < 8; ++i) {
    vertices.row(i) << ((i & 1) ? w : -w) / 2, ((i & 2) ? h : -h) / 2, ((i & 4) ? d : -d) / 2;
  }
  faces.resize(12, 3);
  faces << 0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6,
      1, 3, 5, 3, 7, 5;
}

struct Scene {
  std::vector<std::unique_ptr<SurfaceMesh>> meshes;
  std::vector<const SurfaceMesh*> pointers;
  OrbitCamera camera{glm::vec3(0.0f, 0.0f, 1.0f)};

  Scene() {
    Eigen::MatrixXf vertices;
    Eigen::MatrixXi faces;
    // Bones: slim boxes stacked into a standing figure; tracker boxes around it.
    for (int i = 0; i < 22; ++i) {
      Box(vertices, faces, 0.05f, 0.05f, 0.25f);
      auto bone = std::make_unique<SurfaceMesh>("bone", vertices, faces);
      bone->SetTransform(
          glm::translate(glm::mat4(1.0f), glm::vec3(0.15f * std::sin(i * 1.3f), 0.2f * (i % 3 - 1),
                                                    0.1f + 0.08f * i)) *
          glm::rotate(glm::mat4(1.0f), 0.3f * i, glm::vec3(1.0f, 0.0f, 0.0f)));
      meshes.push_back(std::move(bone));
    }
    for (int i = 0; i < 6; ++i) {
      Box(vertices, faces, 0.02f, 0.035f, 0.041f);
      auto box = std::make_unique<SurfaceMesh>("box", vertices, faces);
      box->Translate({0.1f, 0.3f * (i % 2) - 0.15f, 0.2f + 0.25f * i});
      meshes.push_back(std::move(box));
    }
    for (const auto& mesh : meshes) pointers.push_back(mesh.get());
    camera.LookAt({3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f});
  }
};

void BM_SceneFrame(benchmark::State& state) {
  ViewerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.ssaa_factor = 1;
  Viewer viewer(options);  // provides the window and its current OpenGL context
  if (!viewer.IsOpen()) {
    state.SkipWithError("no display");
    return;
  }
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  const AntialiasMode mode{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  if (mode.samples > max_samples) {
    state.SkipWithError("more samples than the driver offers");
    return;
  }
  state.SetLabel(Describe(mode));
  Scene scene;
  SceneRenderer renderer(glm::vec3(0.0f, 0.0f, 1.0f));
  AntialiasTarget target(mode);
  auto frame = [&] {
    target.BeginScene(kWidth, kHeight);
    renderer.Draw(scene.camera, scene.pointers, target.RenderWidth(), target.RenderHeight(),
                  target.PixelScale());
    target.Resolve();
    glFinish();
  };
  frame();  // shader compilation and buffer allocation stay out of the numbers
  for (auto _ : state) frame();
}

// Arguments: supersample factor per axis, multisample count.
BENCHMARK(BM_SceneFrame)
    ->Args({1, 0})
    ->Args({1, 4})
    ->Args({1, 8})
    ->Args({2, 0})
    ->Args({2, 4})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// A whole window frame as the studio runs it: events, an ImGui panel with a table, the scene in
// the mode the viewer picks for the factor, ImGui on top, the buffer swap; no frame-rate cap.
void BM_ViewerFrame(benchmark::State& state) {
  ViewerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.ssaa_factor = static_cast<int>(state.range(0));
  options.build_gui = false;
  options.open_imgui_window_for_user_callback = false;
  options.up_dir = UpDir::kZUp;
  options.max_fps = 0;
  Viewer viewer(options);
  if (!viewer.IsOpen()) {
    state.SkipWithError("no display");
    return;
  }
  state.SetLabel(Describe(AntialiasModeForFactor(options.ssaa_factor)));
  Eigen::MatrixXf vertices;
  Eigen::MatrixXi faces;
  Box(vertices, faces, 0.3f, 0.3f, 1.0f);
  for (int i = 0; i < 28; ++i) {
    viewer.RegisterSurfaceMesh("mesh" + std::to_string(i), vertices, faces)
        ->Translate({0.4f * (i % 7) - 1.2f, 0.5f * (i / 7) - 1.0f, 0.5f});
  }
  viewer.LookAt({3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f});
  viewer.SetUserCallback([] {
    ImGui::SetNextWindowPos(ImVec2(kWidth - 410, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 0));
    ImGui::Begin("Trackers");
    ImGui::Button("Focus On Player");
    if (ImGui::BeginTable("##table1", 6, 0x6081)) {
      for (int row = 0; row < 12; ++row) {
        ImGui::TableNextRow();
        for (int column = 0; column < 6; ++column) {
          ImGui::TableNextColumn();
          ImGui::Text("%d", row * column);
        }
      }
      ImGui::EndTable();
    }
    ImGui::End();
  });
  viewer.Show(3);  // shader compilation stays out of the numbers
  for (auto _ : state) {
    viewer.Show(1);
    glFinish();
  }
}

BENCHMARK(BM_ViewerFrame)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace tallowin::gfx

BENCHMARK_MAIN();
