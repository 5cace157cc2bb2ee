#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/handler_3d.h"
#include "gfx/mouse_event.h"
#include "gfx/png_capture.h"
#include "gfx/render_state.h"
#include "gfx/toggle_panel.h"
#include "gfx/view_layout.h"

struct GLFWwindow;

namespace tallowin::gfx {

// A 3-D area of a GlWindow: where the scene is drawn, and the handler its mouse input goes to.
class GlView {
 public:
  GlView& SetBounds(Attach bottom, Attach top, Attach left, Attach right, double aspect = 0.0);
  // The handler must outlive every frame of the window (or be replaced by nullptr first).
  GlView& SetHandler(Handler3D* handler);
  const ViewBounds& Bounds() const { return bounds_; }
  Handler3D* Handler() const { return handler_; }

 private:
  ViewBounds bounds_;
  Handler3D* handler_ = nullptr;
};

class GlWindow;

struct GlWindowOpenResult {
  std::unique_ptr<GlWindow> window;  // null when the window could not be made
  std::string error;                 // why, when it could not
};

// A window whose OpenGL compatibility-profile context is current on the thread that made it, for
// fixed-function drawing in immediate mode, with 3-D views and toggle panels laid out in it.
//
// Threading: every method runs on the thread that called CreateWindowAndBind (it may be any
// thread, not only the main one), except InjectMouse, which any thread may call. GLFW calls are
// made under the process-wide GLFW lock (gfx/glfw_access.h); drawing happens outside it. The
// window's events may be delivered by whichever thread polls GLFW; they wait in a queue guarded
// by that lock until this window's FinishFrame hands them to its views and panels.
class GlWindow {
 public:
  // Opens a `width` x `height` window titled `title` and makes its context current here.
  static GlWindowOpenResult CreateWindowAndBind(const std::string& title, int width, int height);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  // Views and panels live as long as the window; the references stay valid.
  GlView& CreateDisplay();
  TogglePanel& CreatePanel(const std::string& name);

  // Sends drawing to `view` with the state's projection and model-view (depth test kept as it
  // is); the area outside the view is left alone.
  void Activate(const GlView& view, const RenderState& state);
  // Where a view or panel lies now, from the current framebuffer size.
  Viewport AreaOf(const ViewBounds& bounds) const;

  // Draws the panels, runs the frame hook, shows the frame, then collects input and hands it to
  // the view or panel under the cursor (a drag stays with the one it began on).
  void FinishFrame();
  // True once the window has been asked to close (its close button, or RequestClose).
  bool ShouldQuit() const;
  void RequestClose();

  // Test seam: runs in every FinishFrame once the frame is complete and before it is shown, so it
  // may read the frame (ReadPixels) or queue input for this frame's input step (InjectMouse).
  void SetFrameHook(std::function<void(GlWindow&)> hook);
  void InjectMouse(const MouseEvent& event);
  RgbImage ReadPixels() const;
  int FramebufferWidth() const { return framebuffer_width_; }
  int FramebufferHeight() const { return framebuffer_height_; }

 private:
  explicit GlWindow(GLFWwindow* window);
  void DispatchInput(const std::vector<MouseEvent>& events);
  // Which view or panel a press at that point goes to: views first in creation order, then
  // panels; -1 for none. Panels are numbered after the views.
  int TargetAt(double x_px, double y_px) const;
  void SendTo(int target, const MouseEvent& event);

  static void OnCursor(GLFWwindow* window, double x_px, double y_px);
  static void OnButton(GLFWwindow* window, int button, int action, int mods);
  static void OnScroll(GLFWwindow* window, double x_steps, double y_steps);

  GLFWwindow* window_;
  int framebuffer_width_ = 0;
  int framebuffer_height_ = 0;
  std::vector<std::unique_ptr<GlView>> views_;
  std::vector<std::unique_ptr<TogglePanel>> panels_;
  std::function<void(GlWindow&)> frame_hook_;
  int drag_target_ = -1;
  int drag_button_ = -1;
  // Guarded by the GLFW lock: written by the callbacks on whichever thread polls.
  std::vector<MouseEvent> pending_input_;
  double cursor_x_px_ = 0.0;
  double cursor_y_px_ = 0.0;
};

}  // namespace tallowin::gfx
