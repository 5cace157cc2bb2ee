// The OBJ reader on any bytes: no sanitizer report, and a mesh it accepts is sound (three
// columns, every face corner a row of the vertex matrix), as the window's mesh upload needs.

#include <Eigen/Core>
#include <cstdint>
#include <cstdlib>

#include "fuzz/memory_file.h"
#include "geometry/obj_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallowin::fuzz::MemoryFile file;
  file.Write(data, size);

  Eigen::MatrixXf vertices(1, 3);
  vertices << 7.0f, 8.0f, 9.0f;
  Eigen::MatrixXi faces(1, 3);
  faces << 0, 0, 0;
  const Eigen::MatrixXf vertices_before = vertices;
  const Eigen::MatrixXi faces_before = faces;

  if (!tallowin::LoadObj(file.path(), vertices, faces)) {
    // A refused file leaves the caller's matrices as they were.
    if (vertices != vertices_before || faces != faces_before) std::abort();
    return 0;
  }
  if (vertices.cols() != 3 || faces.cols() != 3) std::abort();
  if (faces.size() > 0 && (faces.minCoeff() < 0 || faces.maxCoeff() >= vertices.rows())) {
    std::abort();
  }
  if (!vertices.allFinite()) std::abort();
  return 0;
}
