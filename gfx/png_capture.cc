#include "gfx/png_capture.h"

#include <GL/glew.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <vector>

namespace tallowin::gfx {

bool WriteFramebufferPng(int width, int height, const std::string& png_path) {
  if (width <= 0 || height <= 0) {
    std::cerr << "Viewer: no frame to write to " << png_path << " (window size " << width << "x"
              << height << ")\n";
    return false;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> bottom_up(row_bytes * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
  // OpenGL's rows start at the bottom, an image file's at the top.
  std::vector<unsigned char> top_down(bottom_up.size());
  for (int y = 0; y < height; ++y) {
    const std::size_t from = static_cast<std::size_t>(height - 1 - y) * row_bytes;
    std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>(from), row_bytes,
                top_down.begin() + static_cast<std::ptrdiff_t>(y * row_bytes));
  }
  if (stbi_write_png(png_path.c_str(), width, height, 3, top_down.data(),
                     static_cast<int>(row_bytes)) == 0) {
    std::cerr << "Viewer: cannot write the screenshot " << png_path << '\n';
    return false;
  }
  return true;
}

}  // namespace tallowin::gfx
