/*
 * Turns an indexed triangle mesh, given as Eigen vertex and face matrices, into a flat per-corner
 * list of positions and face normals, and draws it with OpenGL. The constructor checks the input
 * with MeshInputError and fills only the CPU-side corner list, so it makes no GL call. The first
 * Draw uploads the corners into a vertex array and buffer and clears the CPU copy. Every Draw then
 * sets the model, normal-matrix and colour uniforms at the MeshUniforms locations, so the caller
 * must already have the mesh shader in use. Translate multiplies on the left, so offsets act in
 * world coordinates after the current transform.
 */
#include <GL/glew.h>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <sstream>
#include <vector>

#include "gfx/mesh_input.h"
#include "gfx/scene_uniforms.h"
#include "gfx/viewer.h"

namespace tallowin::gfx {

// Triangles are drawn unindexed with one normal per face (flat shading), so that the few large
// faces of boxes and bone pyramids read clearly. Each corner is x y z nx ny nz.
struct SurfaceMesh::GpuBuffers {
  // Six floats per corner and three corners per face; filled by the constructor and emptied by
  // Upload.
  std::vector<float> corners;
  GLuint vao = 0;
  GLuint vbo = 0;
  // Set by Upload; 0 until the first successful Draw.
  GLsizei corner_count = 0;

  ~GpuBuffers() {
    if (vbo != 0) glDeleteBuffers(1, &vbo);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
  }

  void Upload() {
    // Six floats make one corner, so a 12-face cube gives 216 floats and 36 corners.
    corner_count = static_cast<GLsizei>(corners.size() / 6);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)),
                 corners.data(), GL_STATIC_DRAW);
    // Each corner is 24 bytes. Attribute 0 reads the position at offset 0 and attribute 1 reads
    // the normal at offset 12 bytes.
    constexpr GLsizei kStride = 6 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The GPU holds the data now. The CPU copy is dropped, and the non-zero vao stops Draw from
    // uploading again.
    corners.clear();
    corners.shrink_to_fit();
  }
};

// Returns an empty string for usable input, otherwise the first problem found. Shapes are checked
// before indices, so the loop never reads a fourth column. Matrices with zero rows pass whatever
// their column count.
std::string MeshInputError(const Eigen::MatrixXf& vertices, const Eigen::MatrixXi& faces) {
  std::ostringstream error;
  if (vertices.rows() > 0 && vertices.cols() != 3) {
    error << "the vertex matrix has " << vertices.cols() << " columns instead of 3";
  } else if (faces.rows() > 0 && faces.cols() != 3) {
    error << "the face matrix has " << faces.cols() << " columns instead of 3";
  } else {
    for (Eigen::Index f = 0; f < faces.rows(); ++f) {
      for (Eigen::Index c = 0; c < 3; ++c) {
        const int index = faces(f, c);
        // The range is half-open: with 8 vertices, index 8 is reported as "face 0 names vertex 8,
        // outside [0, 8)".
        if (index < 0 || index >= vertices.rows()) {
          error << "face " << f << " names vertex " << index << ", outside [0, " << vertices.rows()
                << ")";
          return error.str();
        }
      }
    }
  }
  return error.str();
}

SurfaceMesh::SurfaceMesh(std::string name, const Eigen::MatrixXf& vertices,
                         const Eigen::MatrixXi& faces)
    : name_(std::move(name)), gpu_(std::make_unique<GpuBuffers>()) {
  // Input that the viewer would reject draws nothing rather than reading outside the matrices.
  if (!MeshInputError(vertices, faces).empty()) return;
  // Each face adds 3 corners of 6 floats, which is 18 floats.
  gpu_->corners.reserve(static_cast<std::size_t>(faces.rows()) * 18);
  for (Eigen::Index f = 0; f < faces.rows(); ++f) {
    glm::vec3 p[3];
    for (int c = 0; c < 3; ++c) {
      const Eigen::Index row = faces(f, c);
      p[c] = glm::vec3(vertices(row, 0), vertices(row, 1), vertices(row, 2));
    }
    // The cross-product order makes counter-clockwise corners give an outward normal. For the
    // cube's bottom face 0, 2, 1 the edges are (0,1,0) and (1,0,0), and their cross product is
    // (0,0,-1), pointing down and out.
    glm::vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
    const float length = glm::length(n);
    // A degenerate triangle covers no pixels; any unit normal keeps the shader free of NaN.
    n = length > 0.0f ? n / length : glm::vec3(0.0f, 0.0f, 1.0f);
    for (const glm::vec3& corner : p) {
      gpu_->corners.insert(gpu_->corners.end(), {corner.x, corner.y, corner.z, n.x, n.y, n.z});
    }
  }
}

SurfaceMesh::~SurfaceMesh() = default;

void SurfaceMesh::SetTransform(const glm::mat4& transform) { transform_ = transform; }

void SurfaceMesh::Translate(const glm::vec3& offset) {
  // Multiplying on the left applies the offset after the existing transform. With a rotation R,
  // Translate(0,2,0) gives T·R, and the mesh moves along world y, not along its rotated axes.
  transform_ = glm::translate(glm::mat4(1.0f), offset) * transform_;
}

void SurfaceMesh::Draw(const MeshUniforms& uniforms) const {
  // gpu_ is a pointer, so this const method can still upload. The upload waits for the first draw
  // because a mesh may be built with no GL context. Rejected or empty input leaves no corners and
  // vao stays 0, so nothing is drawn.
  if (gpu_->vao == 0) {
    if (gpu_->corners.empty()) return;
    gpu_->Upload();
  }
  // The inverse transpose of the upper 3×3 keeps normals perpendicular to faces under non-uniform
  // scale. For a pure rotation it equals the rotation.
  const glm::mat3 normal_matrix = glm::inverseTranspose(glm::mat3(transform_));
  glUniformMatrix4fv(uniforms.model, 1, GL_FALSE, glm::value_ptr(transform_));
  glUniformMatrix3fv(uniforms.normal_matrix, 1, GL_FALSE, glm::value_ptr(normal_matrix));
  glUniform3fv(uniforms.color, 1, glm::value_ptr(color_));
  glBindVertexArray(gpu_->vao);
  glDrawArrays(GL_TRIANGLES, 0, gpu_->corner_count);
  glBindVertexArray(0);
}

}  // namespace tallowin::gfx
