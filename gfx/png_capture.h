#pragma once

#include <string>
#include <vector>

namespace tallowin::gfx {

// Pixels of a frame, RGB bytes, top row first.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// Reads the bound read framebuffer's width x height pixels. Empty image for an empty size.
// Needs the window's GL context current.
RgbImage ReadFramebufferRgb(int width, int height);

// Returns false, with a message on standard error, when the image is empty or the file cannot
// be written.
bool WriteRgbPng(const RgbImage& image, const std::string& png_path);

// Both of the above: the bound read framebuffer as an RGB PNG.
bool WriteFramebufferPng(int width, int height, const std::string& png_path);

}  // namespace tallowin::gfx
