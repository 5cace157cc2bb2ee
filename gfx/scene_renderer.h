#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "gfx/gl_program.h"
#include "gfx/ground_grid.h"
#include "gfx/orbit_camera.h"
#include "gfx/scene_uniforms.h"

namespace tallowin::gfx {

class SurfaceMesh;

// Draws one view of the scene: background, shaded meshes, then the floor grid. The lights move
// with the camera, so every face turned towards the viewer is lit whatever the orbit, and faces
// at different angles read at different brightness. Needs the window's
// GL context current for its whole life.
class SceneRenderer {
 public:
  static constexpr glm::vec3 kBackground{0.16f, 0.17f, 0.2f};

  explicit SceneRenderer(const glm::vec3& up_world);

  bool Valid() const { return mesh_program_.Valid() && grid_.Valid(); }
  // Draws into the bound framebuffer, `width` x `height` render pixels, `pixel_scale` render
  // pixels per output pixel.
  void Draw(const OrbitCamera& camera, const std::vector<const SurfaceMesh*>& meshes, int width,
            int height, float pixel_scale) const;

 private:
  GlProgram mesh_program_;
  MeshUniforms mesh_uniforms_;
  GLint view_location_ = -1;
  GLint projection_location_ = -1;
  GLint key_light_location_ = -1;
  GLint fill_light_location_ = -1;
  GroundGrid grid_;
};

}  // namespace tallowin::gfx
