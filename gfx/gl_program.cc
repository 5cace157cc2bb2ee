/*
 * Compiles a vertex and a fragment shader from source, links them into a program, and keeps the
 * program's id only when linking succeeds. Any failure is logged with the driver's info log and
 * leaves the object invalid with id 0. The shader objects are deleted once linking is done;
 * deleting attached shaders only flags them, so the linked program stays usable.
 */
#include "gfx/gl_program.h"

#include <iostream>
#include <vector>

namespace tallowin::gfx {
namespace {

// The info log of a shader or a program, read with the matching pair of GL calls.
template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv get_iv, GetLog get_log) {
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminating null, and a buffer of at least one char keeps
  // data() a valid empty string when the driver reports no log.
  std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  get_log(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.data();
}

GLuint Compile(const char* name, GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::cerr << "Viewer: shader '" << name
              << "' does not compile: " << InfoLog(shader, glGetShaderiv, glGetShaderInfoLog)
              << '\n';
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GlProgram::GlProgram(const char* name, const char* vertex_source, const char* fragment_source) {
  const GLuint vertex = Compile(name, GL_VERTEX_SHADER, vertex_source);
  const GLuint fragment = Compile(name, GL_FRAGMENT_SHADER, fragment_source);
  // If either stage failed, no program is made and id_ stays 0.
  if (vertex != 0 && fragment != 0) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) {
      id_ = program;
    } else {
      std::cerr << "Viewer: shader '" << name
                << "' does not link: " << InfoLog(program, glGetProgramiv, glGetProgramInfoLog)
                << '\n';
      glDeleteProgram(program);
    }
  }
  if (vertex != 0) glDeleteShader(vertex);
  if (fragment != 0) glDeleteShader(fragment);
}

GlProgram::~GlProgram() {
  if (id_ != 0) glDeleteProgram(id_);
}

GLint GlProgram::Uniform(const char* uniform_name) const {
  // -1 for an invalid program matches what GL returns for an unknown uniform, and glUniform calls
  // ignore location -1.
  return id_ != 0 ? glGetUniformLocation(id_, uniform_name) : -1;
}

}  // namespace tallowin::gfx
