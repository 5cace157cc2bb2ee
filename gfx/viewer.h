#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <glm/glm.hpp>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace tallowin::gfx {

struct MeshUniforms;

enum class UpDir { kYUp, kZUp };

// Settings taken before the window exists.
struct ViewerOptions {
  std::string program_name = "Viewer";  // the window title
  // Anti-aliasing factor: 1 or less draws without it; above 1 the scene is drawn with 4x
  // multisampling, the mode chosen by measured frame time (gfx/antialias_target.h).
  int ssaa_factor = 1;
  bool build_gui = true;                            // the viewer's own panel (the list of meshes)
  bool open_imgui_window_for_user_callback = true;  // wrap the callback in an ImGui window
  UpDir up_dir = UpDir::kYUp;
  int width = 1280;
  int height = 720;
  int max_fps = 60;  // pacing when the display gives no synchronisation; 0 or less: none
};

// One triangle mesh drawn shaded, with its own model transform.
class SurfaceMesh {
 public:
  SurfaceMesh(std::string name, const Eigen::MatrixXf& vertices, const Eigen::MatrixXi& faces);
  ~SurfaceMesh();
  SurfaceMesh(const SurfaceMesh&) = delete;
  SurfaceMesh& operator=(const SurfaceMesh&) = delete;

  const std::string& Name() const { return name_; }
  // Replaces the model transform (column-major 4x4, single precision).
  void SetTransform(const glm::mat4& transform);
  // Moves the mesh by `offset` in world coordinates (applied on top of the current transform).
  void Translate(const glm::vec3& offset);
  glm::mat4 GetTransform() const { return transform_; }
  void SetColor(const glm::vec3& rgb) { color_ = rgb; }

  // Drawing internals, used by the viewer on the window's thread with its mesh shader bound. The
  // GPU buffers are made on the first draw and released by the destructor, so a mesh must not
  // outlive the viewer's OpenGL context once it has been drawn (the viewer owns its meshes).
  struct GpuBuffers;
  void Draw(const MeshUniforms& uniforms) const;

 private:
  std::string name_;
  glm::mat4 transform_{1.0f};
  glm::vec3 color_{0.8f, 0.8f, 0.85f};
  std::unique_ptr<GpuBuffers> gpu_;
};

// A 3-D window with a ground grid, shaded surface meshes, an orbit/pan/zoom camera and a Dear
// ImGui frame around a per-frame user callback.
//
// Threading: one viewer per process; every method except RequestCloseFromSignal runs on the
// thread that constructed it (the main thread). It owns the GLFW window, the OpenGL context and
// the ImGui context and releases them in its destructor. A second viewer made while one has the
// window stays closed. Its GLFW calls go through the process-wide GLFW lock (gfx/glfw_access.h),
// held over each whole ImGui frame, user callback included, so that a window of another thread
// (the second viewer's) may run beside it; a user callback must therefore never wait for such a
// thread's window work.
//
// Without a window every call is safe: meshes are kept (never drawn), Show returns at once,
// screenshots fail with a message, the window size reads as the requested one.
class Viewer {
 public:
  // Creates the window. When no window can be made (no display, no OpenGL 3.3) it prints the
  // reason on standard error and IsOpen() is false afterwards.
  explicit Viewer(const ViewerOptions& options);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  bool IsOpen() const;

  // Registers (or replaces) a mesh under `name`. Returns nullptr, with a message on standard
  // error and nothing changed, when a face names a vertex row outside the vertex matrix or a
  // matrix does not have 3 columns. A mesh without rows is accepted and draws nothing.
  SurfaceMesh* RegisterSurfaceMesh(const std::string& name, const Eigen::MatrixXf& vertices,
                                   const Eigen::MatrixXi& faces);
  // nullptr when no mesh of that name exists.
  SurfaceMesh* GetSurfaceMesh(const std::string& name);
  bool HasSurfaceMesh(const std::string& name) const;

  void SetUserCallback(std::function<void()> callback);
  // Places the orbit camera at `camera`, turned towards `target`; the mouse then orbits (left
  // drag), pans (right or shift+left drag) and zooms (wheel) about the target whenever ImGui does
  // not want the mouse. The camera jumps also when `fly_to` is set.
  void LookAt(const glm::vec3& camera, const glm::vec3& target, bool fly_to = false);
  // In screen pixels, as the window system reports it now (the window is resizable).
  int WindowWidth() const;
  int WindowHeight() const;

  // Runs the window loop until the window is closed (close button, RequestClose,
  // RequestCloseFromSignal) or `max_frames` frames have been drawn. Calls the user callback once
  // per frame inside the ImGui frame. Frames follow the display's refresh and, where the display
  // does not pace them, at most options.max_fps a second. Calling Show again reopens the loop.
  void Show(std::size_t max_frames = std::numeric_limits<std::size_t>::max());

  // Closes the window as the close button does: Show returns after the current frame.
  void RequestClose();
  // Async-signal-safe: only sets a process-wide atomic flag that the loop reads every frame. The
  // loop that ends because of it uses the request up; one raised before Show ends the next Show
  // before its first frame.
  static void RequestCloseFromSignal();

  // Renders one frame now (scene, callback, ImGui) and writes it as an RGB PNG. False, with a
  // message, when the file cannot be written, without a window, or when called from inside a
  // frame (the callback), where ScreenshotNextFrame serves.
  bool Screenshot(const std::string& png_path);
  // Writes the composed frame of the next frame Show draws as an RGB PNG.
  void ScreenshotNextFrame(const std::string& png_path);

  // Test seam: runs each frame between the platform back end's NewFrame and ImGui::NewFrame,
  // where a test may set ImGuiIO mouse position and buttons to inject clicks.
  void SetInputHook(std::function<void()> hook);

  std::size_t FramesDrawn() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallowin::gfx
