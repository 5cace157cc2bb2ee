#pragma once

#include <GL/glew.h>

#include <string>

#include "gfx/gl_program.h"

namespace tallowin::gfx {

// How the scene is anti-aliased before ImGui is drawn on top at output resolution.
//   supersample: render pixels per output pixel along each axis (1 = none); the render is
//                reduced by an exact box filter over each supersample x supersample block.
//   samples:     multisample count of the render buffer (0 = single-sampled).
struct AntialiasMode {
  int supersample = 1;
  int samples = 0;
};

// The mode used for a viewer's anti-aliasing factor: any factor above 1 gets 4x multisampling,
// the most that Mesa's llvmpipe offers (8x is refused). Chosen by frame time under llvmpipe at
// 1280x720 on a shared 8-core machine (bench/antialias_bench.cc; ranges over three runs at
// different load), scene only (28 meshes and the grid):
//   none 1.8-2.7 ms, MSAA 4x 5.2-7.0 ms, SSAA 2x2 8.6-11.7 ms, MSAA 4x + SSAA 2x2 23-56 ms,
//   SSAA 4x4 with an exact box filter 27-51 ms;
// a whole frame with an ImGui table and the buffer swap: 5.9-8.1 ms without anti-aliasing,
// 11.4-15.8 ms with MSAA 4x. Only multisampling keeps within a 60 Hz frame; 4x4 supersampling
// would take two to three. Grid lines are anti-aliased in their own shader, which
// multisampling does not reach.
AntialiasMode AntialiasModeForFactor(int factor);

std::string Describe(const AntialiasMode& mode);

// The framebuffer the scene is drawn into and its reduction onto the window's default
// framebuffer. Owned by the window's thread; its GL context must be current for its whole life.
class AntialiasTarget {
 public:
  explicit AntialiasTarget(const AntialiasMode& mode);
  ~AntialiasTarget();
  AntialiasTarget(const AntialiasTarget&) = delete;
  AntialiasTarget& operator=(const AntialiasTarget&) = delete;

  // Binds the framebuffer to draw the scene into for an output of width x height pixels,
  // (re)allocating it when the size changed. Returns false when it cannot be made; the scene is
  // then drawn straight into the default framebuffer.
  bool BeginScene(int width, int height);
  int RenderWidth() const { return render_width_; }
  int RenderHeight() const { return render_height_; }
  float PixelScale() const { return static_cast<float>(active_supersample_); }
  // Reduces the scene onto the default framebuffer and leaves that bound.
  void Resolve();

 private:
  void Release();
  bool Allocate(int width, int height);

  AntialiasMode mode_;
  GlProgram downsample_;
  GLuint empty_vao_ = 0;
  // Multisampled render buffers (when samples > 0).
  GLuint msaa_fbo_ = 0;
  GLuint msaa_color_ = 0;
  GLuint msaa_depth_ = 0;
  // Single-sampled supersampled texture (when supersample > 1).
  GLuint resolve_fbo_ = 0;
  GLuint resolve_color_ = 0;
  GLuint resolve_depth_ = 0;
  int width_ = 0;
  int height_ = 0;
  int render_width_ = 0;
  int render_height_ = 0;
  int active_supersample_ = 1;
  bool direct_ = true;
};

}  // namespace tallowin::gfx
