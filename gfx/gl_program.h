#pragma once

#include <GL/glew.h>

#include <string>

namespace tallowin::gfx {

// A linked OpenGL shader program. Owned by the window's thread; the GL context that compiled it
// must be current when it is used and when it is destroyed.
class GlProgram {
 public:
  // Compiles and links; on failure prints the driver's log on standard error and stays invalid.
  GlProgram(const char* name, const char* vertex_source, const char* fragment_source);
  ~GlProgram();
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  bool Valid() const { return id_ != 0; }
  GLuint id() const { return id_; }
  GLint Uniform(const char* uniform_name) const;

 private:
  GLuint id_ = 0;
};

}  // namespace tallowin::gfx
