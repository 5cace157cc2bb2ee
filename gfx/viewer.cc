/*
 * Opens one GLFW window with an OpenGL 3.3 core context and Dear ImGui, keeps registered surface
 * meshes in a name-keyed map, and draws them each frame under an orbit camera, with ImGui panels
 * on top. Viewer forwards to Impl: the constructor runs Open and, if it fails, Close, which tears
 * down only what Open marked as set up, so a viewer without a window still accepts meshes and
 * callbacks. Show repeats DrawFrame, any pending screenshot and the buffer swap until its frame
 * count runs out, the window is asked to close, or the signal flag is set. A process-wide flag
 * lets only one viewer hold the window at a time.
 */
#include "gfx/viewer.h"

// GLEW must come before any other OpenGL header, GLFW's included.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

#include "gfx/antialias_target.h"
#include "gfx/driver_pin.h"
#include "gfx/frame_pacer.h"
#include "gfx/glfw_access.h"
#include "gfx/mesh_input.h"
#include "gfx/orbit_camera.h"
#include "gfx/png_capture.h"
#include "gfx/scene_renderer.h"

namespace tallowin::gfx {
namespace {

// Raised by a signal handler, consumed by the window loop.
std::atomic<bool> close_requested_by_signal{false};
// A std::atomic that is not lock-free may take a lock, which a signal handler must not do.
static_assert(std::atomic<bool>::is_always_lock_free,
              "the close flag must be lock-free to be set from a signal handler");

// Whether a viewer has the studio window; guarded by the GLFW lock.
bool window_in_use = false;

constexpr float kOrbitRadiansPerPixel = 0.01f;

// kZUp gives +Z; any other value gives +Y.
glm::vec3 UpVector(UpDir up_dir) {
  return up_dir == UpDir::kZUp ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
}

}  // namespace

struct Viewer::Impl {
  explicit Impl(const ViewerOptions& viewer_options)
      : options(viewer_options),
        camera(UpVector(viewer_options.up_dir)),
        pacer(viewer_options.max_fps) {}

  bool Open();
  void Close();
  // One frame up to, not including, the buffer swap: events, ImGui frame with the callback,
  // scene, ImGui on top.
  void DrawFrame();
  void HandleCameraInput();
  void DrawStructurePanel();
  bool WriteFrame(const std::string& png_path);
  // In screen pixels; the requested size while there is no window.
  glm::ivec2 WindowSize() const;

  ViewerOptions options;
  OrbitCamera camera;
  FramePacer pacer;
  GLFWwindow* window = nullptr;
  // Makes sure Close pairs the one successful RetainGlfw with one ReleaseGlfw.
  bool glfw_initialised = false;
  // Set only by the viewer that claimed window_in_use, so a viewer refused at that check does not
  // free another viewer's claim.
  bool owns_window_slot = false;
  ImGuiContext* imgui = nullptr;
  // Each back end is shut down in Close only if its Init succeeded.
  bool imgui_glfw_ready = false;
  bool imgui_opengl_ready = false;
  std::unique_ptr<SceneRenderer> renderer;
  std::unique_ptr<AntialiasTarget> antialias;
  std::map<std::string, std::unique_ptr<SurfaceMesh>> meshes;
  std::function<void()> user_callback;
  std::function<void()> input_hook;
  // A path for Show to write after its next DrawFrame; empty means none is pending.
  std::string next_frame_screenshot;
  std::size_t frames_drawn = 0;
  // True while DrawFrame runs, so Show or Screenshot called from the user callback is refused
  // rather than starting a frame inside a frame.
  bool in_frame = false;
};

bool Viewer::Impl::Open() {
  {
    // GLFW and ImGui keep process-wide state: a second studio window would share and then tear
    // down the first one's.
    GlfwLock lock;
    if (window_in_use) {
      std::cerr << "Viewer: another viewer already has the window; \"" << options.program_name
                << "\" stays closed\n";
      return false;
    }
    window_in_use = true;
    owns_window_slot = true;
  }
  // From here on a failure returns false, and the constructor's Close releases whatever was set up
  // so far.
  const GlfwStartResult start = RetainGlfw();
  if (!start.started) {
    std::cerr << "Viewer: cannot open the window \"" << options.program_name
              << "\": " << start.reason << " (is a display available?)\n";
    return false;
  }
  glfw_initialised = true;
  // Window hints are process-wide: start from the defaults, whatever another window asked for.
  GlfwLock lock;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, 0);  // anti-aliasing happens in our own buffers
  window = glfwCreateWindow(options.width, options.height, options.program_name.c_str(), nullptr,
                            nullptr);
  if (window == nullptr) {
    const char* reason = nullptr;
    glfwGetError(&reason);
    std::cerr << "Viewer: cannot create a " << options.width << "x" << options.height
              << " window with OpenGL 3.3 core: " << (reason != nullptr ? reason : "unknown")
              << '\n';
    return false;
  }
  glfwMakeContextCurrent(window);
  // Each glfwSwapBuffers then waits for one vertical refresh.
  glfwSwapInterval(1);
  KeepOpenGlDriverLoaded();

  // Makes GLEW load entry points on the core, forward-compatible context that it might otherwise
  // leave unloaded.
  glewExperimental = GL_TRUE;
  const GLenum glew_status = glewInit();
  if (glew_status != GLEW_OK) {
    std::cerr << "Viewer: cannot load OpenGL functions: "
              << reinterpret_cast<const char*>(glewGetErrorString(glew_status)) << '\n';
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
    // GLEW's probing of a core context leaves an error behind; it means nothing.
  }

  IMGUI_CHECKVERSION();
  imgui = ImGui::CreateContext();
  // No imgui.ini: panel positions are neither read from disk nor saved to it.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  imgui_glfw_ready = ImGui_ImplGlfw_InitForOpenGL(window, true);
  // The OpenGL 3 back end starts only if the GLFW one did; its shader version matches the 3.3 core
  // context requested above.
  imgui_opengl_ready = imgui_glfw_ready && ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!imgui_opengl_ready) {
    std::cerr << "Viewer: cannot start Dear ImGui's GLFW/OpenGL 3 back ends\n";
    return false;
  }

  renderer = std::make_unique<SceneRenderer>(UpVector(options.up_dir));
  antialias = std::make_unique<AntialiasTarget>(AntialiasModeForFactor(options.ssaa_factor));
  // A renderer whose shaders failed does not fail Open; the window stays up for the ImGui panels.
  if (!renderer->Valid()) {
    std::cerr << "Viewer: the scene shaders failed; the window shows only its panels\n";
  }
  return true;
}

void Viewer::Impl::Close() {
  GlfwLock lock;
  // The context must be current so that the GL objects of the meshes, the anti-alias target and
  // the renderer are deleted in it.
  if (window != nullptr) glfwMakeContextCurrent(window);
  // GL objects go while the context still exists.
  meshes.clear();
  antialias.reset();
  renderer.reset();
  // Back ends go before the ImGui context, the context before the window, and the window before
  // GLFW is released.
  if (imgui != nullptr) ImGui::SetCurrentContext(imgui);
  if (imgui_opengl_ready) ImGui_ImplOpenGL3_Shutdown();
  if (imgui_glfw_ready) ImGui_ImplGlfw_Shutdown();
  imgui_opengl_ready = imgui_glfw_ready = false;
  if (imgui != nullptr) ImGui::DestroyContext(imgui);
  imgui = nullptr;
  if (window != nullptr) glfwDestroyWindow(window);
  window = nullptr;
  if (glfw_initialised) ReleaseGlfw();
  glfw_initialised = false;
  // Only the viewer that claimed the slot frees it.
  if (owns_window_slot) window_in_use = false;
  owns_window_slot = false;
}

void Viewer::Impl::HandleCameraInput() {
  const ImGuiIO& io = ImGui::GetIO();
  // While ImGui wants the mouse, for example over a panel, neither drags nor the wheel move the
  // camera.
  if (io.WantCaptureMouse) return;
  // Keeps the division below finite when the display has no height.
  const float height = io.DisplaySize.y > 0.0f ? io.DisplaySize.y : 1.0f;
  const bool pan =
      io.MouseDown[ImGuiMouseButton_Right] || (io.MouseDown[ImGuiMouseButton_Left] && io.KeyShift);
  const bool orbit = io.MouseDown[ImGuiMouseButton_Left] && !io.KeyShift;
  const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
  // A right drag or a shift-left drag pans, and panning wins over orbiting; a plain left drag
  // orbits.
  if (moved && pan) {
    // The point under the cursor follows it: the view spans 2 tan(fov / 2) distances.
    const float span = 2.0f * std::tan(glm::radians(OrbitCamera::kFovYDegrees) / 2.0f);
    // A 100-pixel drag on a 500-pixel-high display pans by a fifth of span.
    camera.Pan(-io.MouseDelta.x / height * span, io.MouseDelta.y / height * span);
  } else if (moved && orbit) {
    // At 0.01 radians a pixel, a 157-pixel drag turns about 1.57 radians, a quarter turn.
    camera.Orbit(-io.MouseDelta.x * kOrbitRadiansPerPixel, io.MouseDelta.y * kOrbitRadiansPerPixel);
  }
  if (io.MouseWheel != 0.0f) camera.Zoom(io.MouseWheel);
}

void Viewer::Impl::DrawStructurePanel() {
  // Placed at (10, 10) only the first time; the user may move it after that.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
  ImGui::Begin("Structures");
  ImGui::Text("%zu surface meshes", meshes.size());
  for (const auto& entry : meshes) ImGui::BulletText("%s", entry.first.c_str());
  ImGui::End();
}

void Viewer::Impl::DrawFrame() {
  // The whole ImGui frame: the GLFW back end's callbacks write ImGui's input state on whichever
  // thread polls events, so no poll may run between this frame's NewFrame and its Render.
  GlfwLock lock;
  in_frame = true;
  glfwMakeContextCurrent(window);
  ImGui::SetCurrentContext(imgui);
  // Polling here, inside the lock and before NewFrame, gives the back ends this frame's input.
  glfwPollEvents();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  // Runs after the back ends have written this frame's input and before NewFrame reads it.
  if (input_hook) input_hook();
  ImGui::NewFrame();
  HandleCameraInput();
  if (options.build_gui) DrawStructurePanel();
  if (user_callback) {
    // Wraps the callback in a Controls window, at y 200 below the Structures panel when that panel
    // is built, else at y 10.
    if (options.open_imgui_window_for_user_callback) {
      ImGui::SetNextWindowPos(ImVec2(10.0f, options.build_gui ? 200.0f : 10.0f),
                              ImGuiCond_FirstUseEver);
      ImGui::Begin("Controls");
      user_callback();
      ImGui::End();
    } else {
      user_callback();
    }
  }
  ImGui::Render();

  // Meshes are collected after the callback, which may have registered or replaced some.
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  // A minimised window has a zero-size framebuffer: the scene is skipped, but ImGui still renders.
  if (width > 0 && height > 0) {
    std::vector<const SurfaceMesh*> visible;
    visible.reserve(meshes.size());
    for (const auto& entry : meshes) visible.push_back(entry.second.get());
    // The scene goes through the anti-alias target at its render size; the viewport is then reset
    // to the framebuffer for ImGui's pass.
    antialias->BeginScene(width, height);
    renderer->Draw(camera, visible, antialias->RenderWidth(), antialias->RenderHeight(),
                   antialias->PixelScale());
    antialias->Resolve();
    glViewport(0, 0, width, height);
  }
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  ++frames_drawn;
  in_frame = false;
}

glm::ivec2 Viewer::Impl::WindowSize() const {
  // Without a window no lock is taken, and the sizes requested in the options are returned.
  if (window == nullptr) return {options.width, options.height};
  GlfwLock lock;
  glm::ivec2 size(0);
  glfwGetWindowSize(window, &size.x, &size.y);
  return size;
}

bool Viewer::Impl::WriteFrame(const std::string& png_path) {
  GlfwLock lock;
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  // Reads the default framebuffer's back buffer, where DrawFrame drew, before any swap.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  return WriteFramebufferPng(width, height, png_path);
}

Viewer::Viewer(const ViewerOptions& options) : impl_(std::make_unique<Impl>(options)) {
  // After a failed Open, Close clears window, so IsOpen reports false.
  if (!impl_->Open()) impl_->Close();
}

// Runs even after a failed Open: every step checks its own flag or pointer, so a second pass has
// nothing left to do.
Viewer::~Viewer() { impl_->Close(); }

bool Viewer::IsOpen() const { return impl_->window != nullptr; }

SurfaceMesh* Viewer::RegisterSurfaceMesh(const std::string& name, const Eigen::MatrixXf& vertices,
                                         const Eigen::MatrixXi& faces) {
  const std::string error = MeshInputError(vertices, faces);
  // Rejected input registers nothing and leaves any existing mesh of that name in place.
  if (!error.empty()) {
    std::cerr << "Viewer: surface mesh \"" << name << "\" not registered: " << error << '\n';
    return nullptr;
  }
  // Without a window the mesh is kept but never drawn, so callers need no special case.
  std::optional<GlfwLock> lock;
  // With a window, the mesh is built under the lock with that window's context current.
  if (impl_->window != nullptr) {
    lock.emplace();
    glfwMakeContextCurrent(impl_->window);
  }
  auto mesh = std::make_unique<SurfaceMesh>(name, vertices, faces);
  SurfaceMesh* registered = mesh.get();
  // A second mesh under the same name replaces and destroys the first, so pointers returned for
  // the old one no longer refer to a live mesh.
  impl_->meshes[name] = std::move(mesh);
  return registered;
}

SurfaceMesh* Viewer::GetSurfaceMesh(const std::string& name) {
  const auto found = impl_->meshes.find(name);
  // An unknown name gives nullptr.
  return found != impl_->meshes.end() ? found->second.get() : nullptr;
}

bool Viewer::HasSurfaceMesh(const std::string& name) const {
  return impl_->meshes.count(name) != 0;
}

void Viewer::SetUserCallback(std::function<void()> callback) {
  impl_->user_callback = std::move(callback);
}

void Viewer::LookAt(const glm::vec3& camera, const glm::vec3& target, bool /*fly_to*/) {
  // The camera jumps; an animated flight would only delay what the caller asked to see.
  impl_->camera.LookAt(camera, target);
}

int Viewer::WindowWidth() const { return impl_->WindowSize().x; }

int Viewer::WindowHeight() const { return impl_->WindowSize().y; }

void Viewer::Show(std::size_t max_frames) {
  if (impl_->window == nullptr) return;
  if (impl_->in_frame) {
    std::cerr << "Viewer: Show called from inside a frame; ignored\n";
    return;
  }
  GLFWwindow* window = impl_->window;
  {
    GlfwLock lock;
    // Clears a close request left over from an earlier Show, so a RequestClose made between frames
    // of different Show calls does not end the next one.
    glfwSetWindowShouldClose(window, GLFW_FALSE);
  }
  // A max_frames of 0 draws nothing.
  for (std::size_t drawn = 0; drawn < max_frames; ++drawn) {
    {
      GlfwLock lock;
      if (glfwWindowShouldClose(window) == GLFW_TRUE) break;
    }
    // exchange clears the flag, so one signal ends only the current Show.
    if (close_requested_by_signal.exchange(false)) break;
    impl_->DrawFrame();
    // The pending screenshot is read after drawing and before the swap.
    if (!impl_->next_frame_screenshot.empty()) {
      impl_->WriteFrame(impl_->next_frame_screenshot);
      impl_->next_frame_screenshot.clear();
    }
    {
      GlfwLock lock;
      glfwSwapBuffers(window);
    }
    // Paced without the lock, so that another window's thread may use GLFW meanwhile.
    impl_->pacer.WaitForNextFrame();
  }
}

void Viewer::RequestClose() {
  if (impl_->window == nullptr) return;
  GlfwLock lock;
  glfwSetWindowShouldClose(impl_->window, GLFW_TRUE);
}

// Only an atomic store, which a signal handler may do; Show acts on it before its next frame.
void Viewer::RequestCloseFromSignal() { close_requested_by_signal.store(true); }

bool Viewer::Screenshot(const std::string& png_path) {
  if (impl_->window == nullptr) {
    std::cerr << "Viewer: no window, no screenshot " << png_path << '\n';
    return false;
  }
  if (impl_->in_frame) {
    std::cerr << "Viewer: Screenshot called from inside a frame; use ScreenshotNextFrame\n";
    return false;
  }
  // Draws a fresh frame and reads it back without swapping, so this call does not put the picture
  // on screen.
  impl_->DrawFrame();
  return impl_->WriteFrame(png_path);
}

void Viewer::ScreenshotNextFrame(const std::string& png_path) {
  // Only Show acts on this; Screenshot leaves it pending, and a second call before the next frame
  // replaces the path.
  impl_->next_frame_screenshot = png_path;
}

void Viewer::SetInputHook(std::function<void()> hook) { impl_->input_hook = std::move(hook); }

// Counts the frames drawn by Screenshot as well as those drawn by Show.
std::size_t Viewer::FramesDrawn() const { return impl_->frames_drawn; }

}  // namespace tallowin::gfx
