/*
 * Draws one frame of the scene: it clears to kBackground, then, when Valid(), draws each mesh with
 * a two-light shader and blends the ground grid over them. The constructor looks up uniform
 * locations once. The per-mesh model, normal matrix and colour locations go to SurfaceMesh::Draw,
 * while view, projection and lights are set here once per frame.
 */
#include "gfx/scene_renderer.h"

#include <glm/gtc/type_ptr.hpp>

#include "gfx/viewer.h"

namespace tallowin::gfx {
namespace {

// The normal is taken into view space so the fragment stage can compare it with lights that are
// fixed in view space.
const char* const kMeshVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 model;
uniform mat3 normal_matrix;
uniform mat4 view;
uniform mat4 projection;
out vec3 view_normal;
void main() {
  view_normal = mat3(view) * (normal_matrix * normal);
  gl_Position = projection * (view * (model * vec4(position, 1.0)));
}
)";

// Two-sided: a face seen from behind is lit as if its normal pointed at the viewer, so meshes
// with either winding read the same. A key light from the upper left and a weaker fill from the
// right keep every face turned to the viewer readable, at a brightness that depends on its angle.
const char* const kMeshFragmentShader = R"(#version 330 core
in vec3 view_normal;
uniform vec3 color;
uniform vec3 key_light;   // towards the light, view space, unit length
uniform vec3 fill_light;  // towards the light, view space, unit length
out vec4 frag_color;
void main() {
  vec3 n = normalize(view_normal);
  if (!gl_FrontFacing) n = -n;
  float key = max(dot(n, key_light), 0.0);
  float fill = max(dot(n, fill_light), 0.0);
  vec3 half_vector = normalize(key_light + vec3(0.0, 0.0, 1.0));
  float specular = 0.1 * pow(max(dot(n, half_vector), 0.0), 40.0);
  frag_color = vec4(color * (0.22 + 0.6 * key + 0.3 * fill) + vec3(specular), 1.0);
}
)";

// Because the lights are fixed in view space they move with the camera, so the lighting looks the
// same from every camera position.
const glm::vec3 kKeyLightView = glm::normalize(glm::vec3(-0.45f, 0.6f, 0.9f));
const glm::vec3 kFillLightView = glm::normalize(glm::vec3(0.8f, -0.1f, 0.5f));

}  // namespace

SceneRenderer::SceneRenderer(const glm::vec3& up_world)
    : mesh_program_("mesh", kMeshVertexShader, kMeshFragmentShader), grid_(up_world) {
  mesh_uniforms_.model = mesh_program_.Uniform("model");
  mesh_uniforms_.normal_matrix = mesh_program_.Uniform("normal_matrix");
  mesh_uniforms_.color = mesh_program_.Uniform("color");
  view_location_ = mesh_program_.Uniform("view");
  projection_location_ = mesh_program_.Uniform("projection");
  key_light_location_ = mesh_program_.Uniform("key_light");
  fill_light_location_ = mesh_program_.Uniform("fill_light");
}

void SceneRenderer::Draw(const OrbitCamera& camera, const std::vector<const SurfaceMesh*>& meshes,
                         int width, int height, float pixel_scale) const {
  glViewport(0, 0, width, height);
  glClearColor(kBackground.r, kBackground.g, kBackground.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clear comes first, so an invalid program still produces a frame in the background colour.
  if (!Valid()) return;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Culling is off because the fragment shader lights back faces as well.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);

  const glm::mat4 view = camera.View();
  const glm::mat4 projection =
      camera.Projection(static_cast<float>(width) / static_cast<float>(height));
  glUseProgram(mesh_program_.id());
  glUniformMatrix4fv(view_location_, 1, GL_FALSE, glm::value_ptr(view));
  glUniformMatrix4fv(projection_location_, 1, GL_FALSE, glm::value_ptr(projection));
  glUniform3fv(key_light_location_, 1, glm::value_ptr(kKeyLightView));
  glUniform3fv(fill_light_location_, 1, glm::value_ptr(kFillLightView));
  for (const SurfaceMesh* mesh : meshes) mesh->Draw(mesh_uniforms_);

  // The grid is drawn after the meshes, so the depth test hides it behind them and its blended rim
  // lets them show through.
  grid_.Draw(projection * view, pixel_scale);
  glUseProgram(0);
  // Depth testing is turned off so that later drawing in the same context is not tested against
  // the scene's depth.
  glDisable(GL_DEPTH_TEST);
}

}  // namespace tallowin::gfx
