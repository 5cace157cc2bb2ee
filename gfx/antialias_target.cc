/*
 * Draws the scene off-screen and reduces it onto the window's default framebuffer. The constructor
 * fits the mode to the driver's limits. BeginScene allocates buffers when the output size changes
 * and binds the one to draw into. Resolve copies the multisampled render down and, when
 * supersampling, averages it through the box-filter program onto the window. If allocation fails,
 * the target drops to no anti-aliasing for the rest of its life, and callers draw at RenderWidth x
 * RenderHeight between BeginScene and Resolve.
 */
#include "gfx/antialias_target.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace tallowin::gfx {
namespace {

// Emits one oversized triangle from gl_VertexID alone: IDs 0, 1 and 2 give corners (-1,-1), (3,-1)
// and (-1,3), which cover the whole viewport, so the draw reads no vertex attributes.
const char* const kFullScreenVertexShader = R"(#version 330 core
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Mean of the factor x factor block of render pixels behind each output pixel. For an even
// factor, each bilinear fetch lands on the shared corner of a 2x2 texel block and returns its
// exact mean, so the box filter needs a quarter of the fetches.
const char* const kBoxFilterFragmentShader = R"(#version 330 core
uniform sampler2D scene;
uniform int factor;
out vec4 frag_color;
void main() {
  ivec2 origin = ivec2(gl_FragCoord.xy) * factor;
  vec4 sum = vec4(0.0);
  if (factor % 2 == 0) {
    vec2 texel = 1.0 / vec2(textureSize(scene, 0));
    for (int y = 0; y < factor; y += 2)
      for (int x = 0; x < factor; x += 2)
        sum += texture(scene, (vec2(origin + ivec2(x, y)) + 1.0) * texel);
    sum *= 4.0;
  } else {
    for (int y = 0; y < factor; ++y)
      for (int x = 0; x < factor; ++x) sum += texelFetch(scene, origin + ivec2(x, y), 0);
  }
  frag_color = vec4(sum.rgb / float(factor * factor), 1.0);
}
)";

}  // namespace

// Only whether the factor exceeds 1 matters: factor 4 yields supersample 1 with 4 samples, and
// factor 1 or below yields the default mode, which draws directly.
AntialiasMode AntialiasModeForFactor(int factor) {
  if (factor <= 1) return {};
  return {1, 4};
}

// Examples: {1, 4} gives "MSAA 4x", {2, 0} gives "SSAA 2x2", {2, 4} gives "MSAA 4x + SSAA 2x2",
// and {1, 0} gives "none".
std::string Describe(const AntialiasMode& mode) {
  std::ostringstream text;
  if (mode.samples > 0) text << "MSAA " << mode.samples << "x";
  if (mode.supersample > 1) {
    text << (mode.samples > 0 ? " + " : "") << "SSAA " << mode.supersample << "x"
         << mode.supersample;
  }
  if (mode.samples <= 0 && mode.supersample <= 1) text << "none";
  return text.str();
}

AntialiasTarget::AntialiasTarget(const AntialiasMode& mode)
    : mode_(mode), downsample_("box filter", kFullScreenVertexShader, kBoxFilterFragmentShader) {
  // Supersampling is limited to 1..8 per axis, and sample counts are cut to GL_MAX_SAMPLES, so a
  // request for 8 with a driver maximum of 4 gives 4.
  mode_.supersample = std::clamp(mode_.supersample, 1, 8);
  mode_.samples = std::max(mode_.samples, 0);
  if (mode_.samples > 0) {
    GLint max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    mode_.samples = std::min(mode_.samples, static_cast<int>(max_samples));
    // A count of 1 is treated like none, so a request for 1 sample, or a driver maximum of 0 or 1,
    // ends single-sampled.
    if (mode_.samples <= 1) {
      std::cerr << "Viewer: the OpenGL driver offers no multisampling; drawing without it\n";
      mode_.samples = 0;
    }
  }
  // Resolve binds this attribute-less vertex array while drawing the full-screen triangle.
  glGenVertexArrays(1, &empty_vao_);
}

AntialiasTarget::~AntialiasTarget() {
  Release();
  if (empty_vao_ != 0) glDeleteVertexArrays(1, &empty_vao_);
}

void AntialiasTarget::Release() {
  // Deleting name 0 is ignored by GL, so this works whatever was allocated; zeroing width_ and
  // height_ makes the next BeginScene reallocate.
  const GLuint framebuffers[] = {msaa_fbo_, resolve_fbo_};
  const GLuint renderbuffers[] = {msaa_color_, msaa_depth_, resolve_depth_};
  glDeleteFramebuffers(2, framebuffers);
  glDeleteRenderbuffers(3, renderbuffers);
  if (resolve_color_ != 0) glDeleteTextures(1, &resolve_color_);
  msaa_fbo_ = msaa_color_ = msaa_depth_ = 0;
  resolve_fbo_ = resolve_color_ = resolve_depth_ = 0;
  width_ = height_ = 0;
}

bool AntialiasTarget::Allocate(int width, int height) {
  Release();
  // The render size is the output size times the supersample factor, so 1280x720 at factor 2 gives
  // 2560x1440.
  const int w = width * mode_.supersample;
  const int h = height * mode_.supersample;
  if (mode_.samples > 0) {
    glGenFramebuffers(1, &msaa_fbo_);
    glGenRenderbuffers(1, &msaa_color_);
    glGenRenderbuffers(1, &msaa_depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_color_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, mode_.samples, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_depth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, mode_.samples, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaa_depth_);
    // Returns with partly made objects still held; BeginScene releases them on failure.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  if (mode_.supersample > 1) {
    glGenFramebuffers(1, &resolve_fbo_);
    glGenTextures(1, &resolve_color_);
    glBindTexture(GL_TEXTURE_2D, resolve_color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Linear filtering lets the box filter average a 2x2 block with one fetch for even factors,
    // and edge clamping keeps fetches at the border inside the image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolve_color_, 0);
    // With multisampling, depth lives in the multisampled buffer and only colour is blitted into
    // this texture.
    if (mode_.samples == 0) {
      // The scene is drawn straight into the texture and needs depth of its own.
      glGenRenderbuffers(1, &resolve_depth_);
      glBindRenderbuffer(GL_RENDERBUFFER, resolve_depth_);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                resolve_depth_);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Stores the output size, not the render size; BeginScene compares against it to decide on
  // reallocation.
  width_ = width;
  height_ = height;
  return true;
}

bool AntialiasTarget::BeginScene(int width, int height) {
  // Records whether this call meant to anti-alias, before a failed allocation can reset mode_.
  const bool wanted = mode_.samples > 0 || mode_.supersample > 1;
  direct_ = true;
  // width_ and height_ are 0 after Release, so the first call always allocates.
  if (wanted && (width != width_ || height != height_)) {
    if (!Allocate(width, height)) {
      std::cerr << "Viewer: cannot make the " << Describe(mode_) << " buffer of " << width << "x"
                << height << "; drawing without anti-aliasing\n";
      Release();
      // The default mode makes every later call draw directly without retrying the allocation.
      mode_ = AntialiasMode{};
    }
  }
  if (mode_.samples > 0 || mode_.supersample > 1) {
    direct_ = false;
    // With multisampling the scene goes into the multisampled buffer even when also supersampling;
    // Resolve then blits it into the texture.
    glBindFramebuffer(GL_FRAMEBUFFER, mode_.samples > 0 ? msaa_fbo_ : resolve_fbo_);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // Drawing directly gives 1, so the render size equals the output size and PixelScale is 1.
  active_supersample_ = direct_ ? 1 : mode_.supersample;
  render_width_ = width * active_supersample_;
  render_height_ = height * active_supersample_;
  // False only on the call whose allocation failed, where wanted is true and direct_ stayed true;
  // later calls want nothing and return true.
  return !direct_ || !wanted;
}

void AntialiasTarget::Resolve() {
  if (direct_) return;
  if (mode_.samples > 0) {
    // Resolving the samples: into the supersampled texture, or straight into the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_);
    // Both rectangles are the render size; with supersample 1 that is the output size, so
    // resolving straight into the window is a same-size copy.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mode_.supersample > 1 ? resolve_fbo_ : 0);
    glBlitFramebuffer(0, 0, render_width_, render_height_, 0, 0, render_width_, render_height_,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Output pixel (3,5) at factor 2 has origin (6,10), and its single bilinear fetch at texel
  // corner (7,11) averages texels 6..7 by 10..11; factor 3 takes nine texelFetch calls instead.
  if (mode_.supersample > 1 && downsample_.Valid()) {
    // The viewport goes to output size so each fragment is one output pixel; depth test and
    // blending stay disabled after this.
    glViewport(0, 0, width_, height_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(downsample_.id());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, resolve_color_);
    glUniform1i(downsample_.Uniform("scene"), 0);
    glUniform1i(downsample_.Uniform("factor"), mode_.supersample);
    glBindVertexArray(empty_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
  }
}

}  // namespace tallowin::gfx
