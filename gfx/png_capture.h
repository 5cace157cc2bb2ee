#pragma once

#include <string>

namespace tallowin::gfx {

// Writes the bound read framebuffer's width x height pixels as an RGB PNG, top row first.
// Returns false, with a message on standard error, when the size is empty or the file cannot be
// written. Needs the window's GL context current.
bool WriteFramebufferPng(int width, int height, const std::string& png_path);

}  // namespace tallowin::gfx
