#pragma once

// Runs a PangoViewer's worker under a display and hands its frames to the test.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "gfx/gl_window.h"
#include "gfx/toggle_panel.h"
#include "viewer/pango_viewer.h"
#include "viewer/tests/test_access.h"

namespace tallowin::testing {

// The window size for which the 3-D view is exactly the 1000 x 640 area right of the panel.
constexpr int kWindowWidth = 1120;
constexpr int kWindowHeight = 640;

// Panel rows of the layer toggles, in the order the panel shows them.
enum ToggleRow { kAxis, kGrid, kCamPoses, kTrajectory, kBBox3d, kGoal, kTerminate };

// Where a world point shows in the window (pixels from the top-left), worked out from the pinhole
// camera the viewer starts with, independently of its matrices: eye (3, 0, 0.5) looking at the
// origin with z up, focal length 600, principal point (500, 320) in a 1120 x 640 image that the
// view squeezes into its 1000 x 640 pixels right of the 120-pixel panel.
inline Eigen::Vector2d WindowPixelOf(const Eigen::Vector3d& p_W) {
  const double n = std::sqrt(9.25);
  const Eigen::Vector3d eye(3.0, 0.0, 0.5);
  const Eigen::Vector3d right(0.0, 1.0, 0.0);
  const Eigen::Vector3d up(-0.5 / n, 0.0, 3.0 / n);
  const Eigen::Vector3d ahead(-3.0 / n, 0.0, -0.5 / n);
  const Eigen::Vector3d offset = p_W - eye;
  const double depth = ahead.dot(offset);
  const double u = 600.0 * right.dot(offset) / depth + 500.0;
  const double v = 600.0 * up.dot(offset) / depth + 320.0;  // from the bottom
  return {120.0 + u * 1000.0 / kWindowWidth, kWindowHeight - v};
}

struct Rgb {
  int r, g, b;
};

inline Rgb PixelAt(const gfx::RgbImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

inline bool Near(const Rgb& pixel, const Rgb& colour, int tolerance = 40) {
  return std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
         std::abs(pixel.b - colour.b) <= tolerance;
}

// Whether some pixel within `radius` of the point has about that colour.
inline bool ColourNear(const gfx::RgbImage& image, const Eigen::Vector2d& at, const Rgb& colour,
                       int radius = 2) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int x = static_cast<int>(std::lround(at.x())) + dx;
      const int y = static_cast<int>(std::lround(at.y())) + dy;
      if (Near(PixelAt(image, x, y), colour)) return true;
    }
  }
  return false;
}

inline int CountColour(const gfx::RgbImage& image, const Rgb& colour) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) count += Near(PixelAt(image, x, y), colour, 20);
  }
  return count;
}

// Clicks panel rows: a press and a release at the row's middle.
inline void ClickRows(gfx::GlWindow& window, const std::vector<ToggleRow>& rows) {
  for (const ToggleRow row : rows) {
    gfx::MouseEvent click;
    click.x_px = 40.0;
    click.y_px = gfx::TogglePanel::kMarginPx + (row + 0.5) * gfx::TogglePanel::kRowHeightPx;
    click.kind = gfx::MouseEvent::Kind::kPress;
    window.InjectMouse(click);
    click.kind = gfx::MouseEvent::Kind::kRelease;
    window.InjectMouse(click);
  }
}

// Waits, without a fixed sleep, until `ready` holds or the worker has ended; false on time-out.
inline bool AwaitWorker(const PangoViewer& viewer, const std::function<bool()>& ready,
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready() && !PangoViewerTestAccess::worker_finished(viewer)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts the viewer, clicks `rows` in its first frame and returns its third frame (the clicks
// take effect from the second), or nothing when no window could be opened. Stops the viewer.
inline std::optional<gfx::RgbImage> ThirdFrame(PangoViewer& viewer,
                                               const std::vector<ToggleRow>& rows = {}) {
  std::promise<gfx::RgbImage> picture;
  std::future<gfx::RgbImage> taken = picture.get_future();
  int frame = 0;  // worker only
  viewer.SetFrameHook([&, rows](gfx::GlWindow& window) {
    ++frame;
    if (frame == 1) ClickRows(window, rows);
    if (frame == 3) picture.set_value(window.ReadPixels());
  });
  viewer.Start();
  const bool in_time = AwaitWorker(
      viewer, [&] { return taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  viewer.Stop();
  EXPECT_TRUE(in_time) << "the viewer drew no third frame in time";
  if (taken.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return taken.get();
}

}  // namespace tallowin::testing
