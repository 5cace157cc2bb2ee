// The worker of PangoViewer: its window, camera, panel and the drawing of every layer.
#include <GL/gl.h>

#include <Eigen/Core>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>

#include "gfx/gl_window.h"
#include "gfx/handler_3d.h"
#include "gfx/render_state.h"
#include "gfx/toggle_panel.h"
#include "viewer/pango_viewer.h"

namespace tallowin {
namespace {

// The panel takes this many pixels at the left edge, and the 3-D view starts at the same pixel, so
// the two SetBounds calls below stay side by side only while both use this constant.
constexpr int kPanelWidthPx = 120;
constexpr double kViewAspect = -1.5625;  // negative: fitted inside the view's bounds, centred
// The worker sleeps this long after each frame, outside every layer mutex. A Stop raised during
// the sleep is seen only after the next frame has been drawn.
constexpr std::chrono::milliseconds kFramePause{5};
// Beyond this many steps each side the grid would take longer to draw than anyone could look
// at it, and a frame would never end.
constexpr int32_t kMaxGridCount = 10000;

// Camera-pose pyramid: base corners in the pose's own frame.
const Eigen::Vector3f kFrustumBase[4] = {{0.02f, 0.015f, 0.012f},
                                         {-0.02f, 0.015f, 0.012f},
                                         {-0.02f, -0.015f, 0.012f},
                                         {0.02f, -0.015f, 0.012f}};
// Length of each joint's three drawn axes, starting at the joint's position.
constexpr float kJointAxisLength = 0.05f;

// The panel's check boxes: indices of the seven toggles in the panel "menu".
struct PangoViewerLayers {
  std::size_t axis;
  std::size_t grid;
  std::size_t cam_poses;
  std::size_t trajectory;
  std::size_t bboxes;
  std::size_t goal;
  std::size_t terminate;  // ends the viewer after the frame in which it is ticked
};

// AddToggle returns each toggle's index in the panel, and these indices are kept for IsTicked.
// Every layer toggle starts ticked and Terminate starts unticked. The skeleton has no toggle and
// is drawn every frame.
PangoViewerLayers AddLayerToggles(gfx::TogglePanel& menu) {
  PangoViewerLayers layers{};
  layers.axis = menu.AddToggle("menu.Axis", true);
  layers.grid = menu.AddToggle("menu.Grid", true);
  layers.cam_poses = menu.AddToggle("menu.CamPoses", true);
  layers.trajectory = menu.AddToggle("menu.Trajectory", true);
  layers.bboxes = menu.AddToggle("menu.BBox3d", true);
  layers.goal = menu.AddToggle("menu.Goal", true);
  layers.terminate = menu.AddToggle("menu.Terminate", false);
  return layers;
}

// Only meaningful between glBegin and glEnd. Color sets the current colour for the vertices that
// follow it.
void Vertex(const Eigen::Vector3f& p) { glVertex3f(p.x(), p.y(), p.z()); }
void Color(const Eigen::Vector3f& c) { glColor3f(c.x(), c.y(), c.z()); }

}  // namespace

// The flag is a worker-only member passed by reference, so no lock is needed. After the first
// message for a flag, later problems of that kind stay silent, even when their numbers differ.
void PangoViewer::ReportBadLayer(bool& reported, const std::string& message) {
  if (reported) return;
  reported = true;
  std::cerr << "PangoViewer: " << message << " (said once)\n";
}

void PangoViewer::Run() {
  // Its destructor raises worker_finished_ on every way out of Run, including the early return
  // when the window cannot be opened.
  struct FinishedMark {
    std::atomic<bool>& finished;
    ~FinishedMark() { finished.store(true); }
  } finished_mark{worker_finished_};
  // Stored before anything else, so a Stop called from the frame hook recognises the worker and
  // does not try to join it.
  worker_id_.store(std::this_thread::get_id());

  // On failure Run returns without raising the stop flag. started_ stays true, so any later Start
  // still does nothing.
  gfx::GlWindowOpenResult opened = gfx::GlWindow::CreateWindowAndBind("3D", width_, height_);
  if (!opened.window) {
    std::cerr << "PangoViewer: cannot open the window \"3D\": " << opened.error << '\n';
    return;
  }
  gfx::GlWindow& window = *opened.window;
  // Set once, right after the window's context is bound on this thread. Depth testing lets nearer
  // lines hide farther ones.
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glEnable(GL_PROGRAM_POINT_SIZE);

  gfx::RenderState camera;
  camera.projection =
      gfx::ProjectionMatrix(width_, height_, 600.0, 600.0, 500.0, 320.0, 0.1, 10000.0);
  // The eye is at (3, 0, 0.5) and looks at the origin with +z up, which matches the world's z-up
  // convention.
  camera.model_view = gfx::ModelViewLookAt({3.0, 0.0, 0.5}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
  gfx::Handler3D handler(camera, 0.01, 0.1);
  // The view spans the full height, from the panel's right edge to the window's right edge.
  gfx::GlView& view = window.CreateDisplay()
                          .SetBounds(0.0, 1.0, gfx::Attach::Pix(kPanelWidthPx), 1.0, kViewAspect)
                          .SetHandler(&handler);
  gfx::TogglePanel& menu = window.CreatePanel("menu");
  menu.SetBounds(0.0, 1.0, 0.0, gfx::Attach::Pix(kPanelWidthPx));
  const PangoViewerLayers layers = AddLayerToggles(menu);
  // The hook is read only here, once, so a hook set after Start is never passed to the window.
  window.SetFrameHook(frame_hook_);

  while (!window.ShouldQuit()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window.Activate(view, camera);
    // The copy is taken under the lock and drawing works from the copy, so SetAxis, SetGrid and
    // SetBackgroundColor wait only for this assignment.
    ViewSettings settings;
    {
      std::lock_guard<std::mutex> lock(view_settings_mutex_);
      settings = view_settings_;
    }
    // Takes effect at the next frame's clear.
    glClearColor(settings.background_color[0], settings.background_color[1],
                 settings.background_color[2], settings.background_color[3]);
    if (menu.IsTicked(layers.axis)) DrawAxis(settings);
    if (menu.IsTicked(layers.grid)) {
      // The clamp changes only this frame's copy and leaves the stored count unchanged. For
      // example, a count of 20000 is drawn as 10000 every frame and reported once. A negative
      // count draws no lines.
      if (settings.grid_count > kMaxGridCount) {
        ReportBadLayer(reported_grid_count_, "grid count " + std::to_string(settings.grid_count) +
                                                 " is drawn as " + std::to_string(kMaxGridCount));
        settings.grid_count = kMaxGridCount;
      }
      DrawGrid(settings);
    }
    if (menu.IsTicked(layers.cam_poses)) DrawCamPoses();
    if (menu.IsTicked(layers.trajectory)) DrawTrajectory();
    if (menu.IsTicked(layers.bboxes)) DrawBBoxes();
    if (menu.IsTicked(layers.goal)) DrawGoal();
    DrawSkeleton();
    window.FinishFrame();
    // Checked after FinishFrame, so the frame in which Terminate was ticked or Stop was called is
    // completed and shown. When Terminate ends the loop, the flag is raised here as well.
    if (menu.IsTicked(layers.terminate) || stop_flag_.load()) {
      stop_flag_.exchange(true);
      break;
    }
    std::this_thread::sleep_for(kFramePause);
  }
  // The view must not reach the handler once it is gone.
  view.SetHandler(nullptr);
}

void PangoViewer::DrawAxis(const ViewSettings& settings) {
  const Eigen::Vector3f& o = settings.axis_origin;
  const float length = settings.axis_length;
  glLineWidth(2.0f);
  glBegin(GL_LINES);
  glColor3f(1.0f, 0.0f, 0.0f);
  Vertex(o);
  Vertex(o + Eigen::Vector3f(length, 0.0f, 0.0f));
  glColor3f(0.0f, 1.0f, 0.0f);
  Vertex(o);
  Vertex(o + Eigen::Vector3f(0.0f, length, 0.0f));
  glColor3f(0.0f, 0.0f, 1.0f);
  Vertex(o);
  Vertex(o + Eigen::Vector3f(0.0f, 0.0f, length));
  glEnd();
}

// Lines are drawn every step from center minus count·step to center plus count·step, giving
// 2·count+1 lines in each direction. For example, count 2 and step 0.5 put lines at -1, -0.5, 0,
// 0.5 and 1 around the centre.
void PangoViewer::DrawGrid(const ViewSettings& settings) {
  const float step = settings.grid_step;
  const int32_t count = settings.grid_count;
  const float half = static_cast<float>(count) * step;
  const float x_min = settings.grid_center.x() - half;
  const float x_max = settings.grid_center.x() + half;
  const float y_min = settings.grid_center.y() - half;
  const float y_max = settings.grid_center.y() + half;
  glLineWidth(1.0f);
  glColor3f(0.4f, 0.4f, 0.4f);
  glBegin(GL_LINES);
  // The limit is computed in 64 bits so that 2·count cannot overflow.
  for (int64_t i = 0; i <= 2 * static_cast<int64_t>(count); ++i) {
    const float t = static_cast<float>(i) * step;
    glVertex3f(x_min + t, y_min, 0.0f);
    glVertex3f(x_min + t, y_max, 0.0f);
    glVertex3f(x_min, y_min + t, 0.0f);
    glVertex3f(x_max, y_min + t, 0.0f);
  }
  glEnd();
}

void PangoViewer::DrawCamPoses() {
  std::vector<Eigen::Matrix4d> poses;
  std::vector<Eigen::Vector3f> colors;
  {
    std::lock_guard<std::mutex> lock(cam_poses_mutex_);
    poses = cam_poses_;
    colors = cam_pose_colors_;
  }
  // Only missing colours are reported. Extra colours beyond the number of poses are ignored
  // without a message.
  if (colors.size() < poses.size()) {
    ReportBadLayer(reported_cam_colors_, std::to_string(poses.size()) + " camera poses but " +
                                             std::to_string(colors.size()) +
                                             " colours; poses without a colour are not drawn");
  }
  const std::size_t drawn = std::min(poses.size(), colors.size());
  for (std::size_t i = 0; i < drawn; ++i) {
    glPushMatrix();
    // Eigen's default column-major storage matches what glMultMatrixd expects. The pyramid's
    // vertices are in the pose's own frame, and the push/pop pair restores the model-view matrix.
    glMultMatrixd(poses[i].data());
    glLineWidth(1.0f);
    Color(colors[i]);
    glBegin(GL_LINES);
    // Each pass draws one edge from the apex to a base corner and one base edge to the next
    // corner. Four passes give eight segments, and (k + 1) % 4 closes the base.
    for (int k = 0; k < 4; ++k) {
      glVertex3f(0.0f, 0.0f, 0.0f);
      Vertex(kFrustumBase[k]);
      Vertex(kFrustumBase[k]);
      Vertex(kFrustumBase[(k + 1) % 4]);
    }
    glEnd();
    glPopMatrix();
  }
}

void PangoViewer::DrawTrajectory() {
  std::vector<Eigen::Vector3f> points;
  Eigen::Vector3f color;
  {
    std::lock_guard<std::mutex> lock(trajectory_mutex_);
    points = trajectory_;
    color = trajectory_color_;
  }
  glLineWidth(2.0f);
  Color(color);
  glBegin(GL_LINES);
  // Consecutive pairs under GL_LINES form a polyline. With fewer than two points nothing is drawn,
  // and 10,000 points give 9,999 segments.
  for (std::size_t i = 1; i < points.size(); ++i) {
    Vertex(points[i - 1]);
    Vertex(points[i]);
  }
  glEnd();
}

void PangoViewer::DrawBBoxes() {
  std::map<int32_t, BBox3d> boxes;
  {
    std::lock_guard<std::mutex> lock(bboxes_mutex_);
    boxes = bboxes_;
  }
  // Reused for every computed box; ComputeBoxCorners resizes it only when its size is not eight.
  std::vector<Eigen::Vector3f> scratch;
  for (const auto& [id, box] : boxes) {
    const std::vector<Eigen::Vector3f>* corners = &box.corners;
    // Fewer than eight corners falls back to the position and size. An empty list is normal and is
    // not reported; one to seven corners are reported once. With eight or more corners, only the
    // first eight are read.
    if (box.corners.size() < 8) {
      if (!box.corners.empty()) {
        ReportBadLayer(reported_corners_, "box " + std::to_string(id) + " has " +
                                              std::to_string(box.corners.size()) +
                                              " corners; drawn from its position and size");
      }
      ComputeBoxCorners(box, scratch);
      corners = &scratch;
    }
    const std::vector<Eigen::Vector3f>& c = *corners;
    // Each pass draws a bottom edge, the top edge above it and the vertical edge between them,
    // three per pass and twelve per box.
    for (int k = 0; k < 4; ++k) {
      const int next = (k + 1) % 4;
      glLineWidth(2.0f);
      glBegin(GL_LINES);
      glColor3f(box.r, box.g, box.b);
      Vertex(c[k]);
      Vertex(c[next]);
      Vertex(c[k + 4]);
      Vertex(c[next + 4]);
      Vertex(c[k]);
      Vertex(c[k + 4]);
      glEnd();
    }
  }
}

void PangoViewer::ComputeBoxCorners(const BBox3d& box, std::vector<Eigen::Vector3f>& corners) {
  if (corners.size() != 8) corners.resize(8);
  const float hx = box.size_x * 0.5f;
  const float hy = box.size_y * 0.5f;
  const float hz = box.size_z * 0.5f;
  // Corners go around the footprint in this order: (-x,-y), (-x,+y), (+x,+y), (+x,-y). For
  // example, a 0.04 box at the origin gets corners at ±0.02 with z = 0 and a top face at z = 0.02.
  corners[0] = {box.x - hx, box.y - hy, box.z};
  corners[1] = {box.x - hx, box.y + hy, box.z};
  corners[2] = {box.x + hx, box.y + hy, box.z};
  corners[3] = {box.x + hx, box.y - hy, box.z};
  // The top face sits half the height above the bottom, as the boxes have always been drawn.
  for (int k = 0; k < 4; ++k) corners[k + 4] = corners[k] + Eigen::Vector3f(0.0f, 0.0f, hz);
}

void PangoViewer::DrawGoal() {
  // Held while drawing: one point costs less than a copy of the queue.
  std::lock_guard<std::mutex> lock(goals_mutex_);
  if (goals_.empty()) return;
  glPointSize(10.0f);
  glBegin(GL_POINTS);
  // Until the first AddGoal there is no stored colour, and the point is drawn white. After
  // ClearGoals, the early return above draws nothing.
  Color(goal_color_.value_or(Eigen::Vector3f::Ones()));
  Vertex(goals_.back());
  glEnd();
}

void PangoViewer::DrawSkeleton() {
  SkeletonFrames frames;
  {
    std::lock_guard<std::mutex> lock(skeleton_mutex_);
    frames = skeleton_frames_;
  }
  const double axis_length = kJointAxisLength;  // the single-precision value, widened
  for (const auto& [name, T_W_joint] : frames.joints) {
    const Eigen::Vector3d p_W_joint = T_W_joint.topRightCorner<3, 1>();
    glPointSize(6.0f);
    glBegin(GL_POINTS);
    glColor3f(0.0f, 1.0f, 1.0f);
    Vertex(p_W_joint.cast<float>());
    glEnd();
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    for (int axis = 0; axis < 3; ++axis) {
      glColor3f(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
      Vertex(p_W_joint.cast<float>());
      // Axis k runs from the joint along column k of the rotation block, scaled by 0.05, and is
      // coloured red, green or blue for k = 0, 1 or 2.
      const Eigen::Vector3d tip = p_W_joint + axis_length * T_W_joint.block<3, 1>(0, axis);
      Vertex(tip.cast<float>());
    }
    glEnd();
  }
  glLineWidth(1.0f);
  glBegin(GL_LINES);
  glColor3f(0.8f, 0.8f, 0.8f);
  // Every bone goes into one GL_LINES batch. A bone that names an absent joint is skipped without
  // breaking the batch.
  for (const auto& [from, to] : frames.links) {
    const auto a = frames.joints.find(from);
    const auto b = frames.joints.find(to);
    if (a == frames.joints.end() || b == frames.joints.end()) {
      ReportBadLayer(reported_links_,
                     "bone " + from + " - " + to + " names a joint the skeleton lacks; not drawn");
      continue;
    }
    // The bone's endpoints are taken straight from each joint's last column, in double precision.
    glVertex3d(a->second(0, 3), a->second(1, 3), a->second(2, 3));
    glVertex3d(b->second(0, 3), b->second(1, 3), b->second(2, 3));
  }
  glEnd();
}

}  // namespace tallowin
