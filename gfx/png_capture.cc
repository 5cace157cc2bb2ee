/*
 * Reads the bound read framebuffer into a top-row-first RGB image and writes such images as PNG
 * files through stb_image_write; WriteFramebufferPng chains the two.
 */
#include "gfx/png_capture.h"

#include <GL/gl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstddef>
#include <iostream>

namespace tallowin::gfx {

RgbImage ReadFramebufferRgb(int width, int height) {
  RgbImage image;
  if (width <= 0 || height <= 0) return image;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> bottom_up(row_bytes * static_cast<std::size_t>(height));
  // Pack alignment 1 makes OpenGL write rows of exactly width * 3 bytes; with the default of 4, a
  // width of 5 (15 bytes) would be padded to 16 and no longer fit the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
  // OpenGL's rows start at the bottom, an image's at the top.
  image.width = width;
  image.height = height;
  image.rgb.resize(bottom_up.size());
  for (int y = 0; y < height; ++y) {
    // Output row y takes input row height - 1 - y: with height 3, output row 0 comes from input
    // row 2.
    const std::size_t from = static_cast<std::size_t>(height - 1 - y) * row_bytes;
    std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>(from), row_bytes,
                image.rgb.begin() + static_cast<std::ptrdiff_t>(y * row_bytes));
  }
  return image;
}

bool WriteRgbPng(const RgbImage& image, const std::string& png_path) {
  if (image.width <= 0 || image.height <= 0) {
    std::cerr << "Viewer: no frame to write to " << png_path << " (window size " << image.width
              << "x" << image.height << ")\n";
    return false;
  }
  if (stbi_write_png(png_path.c_str(), image.width, image.height, 3, image.rgb.data(),
                     image.width * 3) == 0) {
    std::cerr << "Viewer: cannot write the screenshot " << png_path << '\n';
    return false;
  }
  return true;
}

bool WriteFramebufferPng(int width, int height, const std::string& png_path) {
  return WriteRgbPng(ReadFramebufferRgb(width, height), png_path);
}

}  // namespace tallowin::gfx
