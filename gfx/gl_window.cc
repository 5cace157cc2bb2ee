/*
 * Opens a GLFW window whose GL context becomes current on the calling thread, and routes mouse
 * input to the views and toggle panels laid out over its framebuffer. GLFW callbacks and
 * InjectMouse append events to pending_input_ under GlfwLock. FinishFrame draws the panels and the
 * frame hook, swaps, polls, then takes the queued events and dispatches them outside the lock. A
 * press captures the view or panel under the pointer until that button is released. Each window
 * holds one RetainGlfw reference, which is dropped on failure or in the destructor.
 */
#include "gfx/gl_window.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <utility>

#include "gfx/driver_pin.h"
#include "gfx/glfw_access.h"

namespace tallowin::gfx {

// Returns the view so the bounds and handler setters chain.
GlView& GlView::SetBounds(Attach bottom, Attach top, Attach left, Attach right, double aspect) {
  bounds_ = ViewBounds{bottom, top, left, right, aspect};
  return *this;
}

GlView& GlView::SetHandler(Handler3D* handler) {
  handler_ = handler;
  return *this;
}

GlWindowOpenResult GlWindow::CreateWindowAndBind(const std::string& title, int width, int height) {
  GlWindowOpenResult result;
  // Checked before GLFW is retained, so this failure needs no release.
  if (width <= 0 || height <= 0) {
    result.error =
        "window size " + std::to_string(width) + "x" + std::to_string(height) + " has no pixels";
    return result;
  }
  const GlfwStartResult start = RetainGlfw();
  if (!start.started) {
    result.error = start.reason + " (is a display available?)";
    return result;
  }
  GlfwLock lock;
  // Window hints are process-wide; the defaults ask for a compatibility context, which
  // immediate-mode drawing needs.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    const char* reason = nullptr;
    glfwGetError(&reason);
    result.error = reason != nullptr ? reason : "the window system refused the window";
    // Each failure after RetainGlfw succeeds releases its reference, keeping retains and releases
    // balanced.
    ReleaseGlfw();
    return result;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);  // paced by the caller
  // Needs the context made current just above.
  KeepOpenGlDriverLoaded();
  result.window.reset(new GlWindow(window));
  return result;
}

GlWindow::GlWindow(GLFWwindow* window) : window_(window) {
  // The user pointer lets the static callbacks find this object, and the initial cursor position
  // gives a press or scroll before any movement a position.
  glfwSetWindowUserPointer(window_, this);
  glfwSetCursorPosCallback(window_, &GlWindow::OnCursor);
  glfwSetMouseButtonCallback(window_, &GlWindow::OnButton);
  glfwSetScrollCallback(window_, &GlWindow::OnScroll);
  glfwGetFramebufferSize(window_, &framebuffer_width_, &framebuffer_height_);
  glfwGetCursorPos(window_, &cursor_x_px_, &cursor_y_px_);
}

GlWindow::~GlWindow() {
  {
    GlfwLock lock;
    // The context is detached before its window is destroyed.
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
  }
  // Balances the RetainGlfw taken in CreateWindowAndBind.
  ReleaseGlfw();
}

GlView& GlWindow::CreateDisplay() {
  // Views are held by unique_ptr, so references returned here stay valid as the vector grows.
  views_.push_back(std::make_unique<GlView>());
  return *views_.back();
}

TogglePanel& GlWindow::CreatePanel(const std::string& name) {
  panels_.push_back(std::make_unique<TogglePanel>(name));
  return *panels_.back();
}

Viewport GlWindow::AreaOf(const ViewBounds& bounds) const {
  // Layout is recomputed from the latest framebuffer size, so a resize changes the areas from the
  // next call on.
  return LayoutView(bounds, framebuffer_width_, framebuffer_height_);
}

void GlWindow::Activate(const GlView& view, const RenderState& state) {
  const Viewport area = AreaOf(view.Bounds());
  glViewport(area.x, area.y, area.width, area.height);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(state.projection.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(state.model_view.data());
}

void GlWindow::FinishFrame() {
  // Panels are drawn after the views, over them, and the hook runs last before the swap.
  for (const auto& panel : panels_) TogglePanelDraw(*panel, AreaOf(panel->Bounds()));
  if (frame_hook_) frame_hook_(*this);
  std::vector<MouseEvent> input;
  {
    GlfwLock lock;
    // Polling runs the callbacks, so events arriving now are dispatched in this frame; the
    // framebuffer size is refreshed for the next frame's layout.
    glfwSwapBuffers(window_);
    glfwPollEvents();
    glfwGetFramebufferSize(window_, &framebuffer_width_, &framebuffer_height_);
    input.swap(pending_input_);
  }
  // Events were swapped into a local vector, so dispatch runs outside the lock while new events
  // can queue meanwhile.
  DispatchInput(input);
}

bool GlWindow::ShouldQuit() const {
  GlfwLock lock;
  return glfwWindowShouldClose(window_) == GLFW_TRUE;
}

void GlWindow::RequestClose() {
  GlfwLock lock;
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

void GlWindow::SetFrameHook(std::function<void(GlWindow&)> hook) { frame_hook_ = std::move(hook); }

void GlWindow::InjectMouse(const MouseEvent& event) {
  GlfwLock lock;
  pending_input_.push_back(event);
}

RgbImage GlWindow::ReadPixels() const {
  // Reads the back buffer at the current framebuffer size.
  glReadBuffer(GL_BACK);
  return ReadFramebufferRgb(framebuffer_width_, framebuffer_height_);
}

int GlWindow::TargetAt(double x_px, double y_px) const {
  // Views are tested before panels, in creation order, and the first match wins. Panel i is
  // reported as views_.size() + i, so with 2 views panel 1 is target 3; -1 means nothing is under
  // the pointer.
  for (std::size_t i = 0; i < views_.size(); ++i) {
    if (AreaOf(views_[i]->Bounds()).ContainsTopDown(x_px, y_px, framebuffer_height_)) {
      return static_cast<int>(i);
    }
  }
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    if (AreaOf(panels_[i]->Bounds()).ContainsTopDown(x_px, y_px, framebuffer_height_)) {
      return static_cast<int>(views_.size() + i);
    }
  }
  return -1;
}

void GlWindow::SendTo(int target, const MouseEvent& event) {
  if (target < 0) return;
  const auto index = static_cast<std::size_t>(target);
  if (index < views_.size()) {
    if (Handler3D* handler = views_[index]->Handler()) handler->Mouse(event);
  } else if (index - views_.size() < panels_.size()) {
    TogglePanel& panel = *panels_[index - views_.size()];
    panel.Mouse(event, AreaOf(panel.Bounds()), framebuffer_height_);
  }
}

void GlWindow::DispatchInput(const std::vector<MouseEvent>& events) {
  for (const MouseEvent& event : events) {
    switch (event.kind) {
      case MouseEvent::Kind::kPress:
        // A second button pressed during a drag keeps the first target.
        if (drag_button_ < 0) {
          drag_target_ = TargetAt(event.x_px, event.y_px);
          drag_button_ = event.button;
        }
        SendTo(drag_target_, event);
        break;
      case MouseEvent::Kind::kRelease:
        SendTo(drag_target_, event);
        // Only releasing the button that began the drag ends capture; after that the target is -1,
        // so a stray release is dropped.
        if (event.button == drag_button_) drag_target_ = drag_button_ = -1;
        break;
      case MouseEvent::Kind::kMove:
        // Moves follow the captured target during a drag and otherwise go to whatever is under the
        // pointer; scrolls always go under the pointer.
        SendTo(drag_button_ >= 0 ? drag_target_ : TargetAt(event.x_px, event.y_px), event);
        break;
      case MouseEvent::Kind::kScroll:
        SendTo(TargetAt(event.x_px, event.y_px), event);
        break;
    }
  }
}

// The callbacks run under the GLFW lock, on whichever thread polled.
void GlWindow::OnCursor(GLFWwindow* window, double x_px, double y_px) {
  auto* self = static_cast<GlWindow*>(glfwGetWindowUserPointer(window));
  // GLFW gives button and scroll events no position, so the last cursor position is kept for them.
  self->cursor_x_px_ = x_px;
  self->cursor_y_px_ = y_px;
  MouseEvent event;
  event.kind = MouseEvent::Kind::kMove;
  event.x_px = x_px;
  event.y_px = y_px;
  self->pending_input_.push_back(event);
}

void GlWindow::OnButton(GLFWwindow* window, int button, int action, int /*mods*/) {
  auto* self = static_cast<GlWindow*>(glfwGetWindowUserPointer(window));
  MouseEvent event;
  // Any action other than a press is treated as a release.
  event.kind = action == GLFW_PRESS ? MouseEvent::Kind::kPress : MouseEvent::Kind::kRelease;
  event.button = button;
  event.x_px = self->cursor_x_px_;
  event.y_px = self->cursor_y_px_;
  self->pending_input_.push_back(event);
}

void GlWindow::OnScroll(GLFWwindow* window, double /*x_steps*/, double y_steps) {
  auto* self = static_cast<GlWindow*>(glfwGetWindowUserPointer(window));
  MouseEvent event;
  event.kind = MouseEvent::Kind::kScroll;
  event.x_px = self->cursor_x_px_;
  event.y_px = self->cursor_y_px_;
  // Only the vertical scroll is kept.
  event.scroll_steps = y_steps;
  self->pending_input_.push_back(event);
}

}  // namespace tallowin::gfx
