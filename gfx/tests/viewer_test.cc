/*
 * Drives Viewer end to end under a display. Each test opens a window or reports through
 * TALLOWIN_WINDOW_UNAVAILABLE, registers meshes and writes PNG screenshots to temporary files. It
 * then checks pixels at positions found with an OrbitCamera set up like the viewer's. Input comes
 * from SetInputHook, which writes ImGuiIO state before each frame, and ReadPng loads each picture
 * and deletes its file. The tests cover shading and the floor grid for both up axes, supersampled
 * edges, screenshots with ImGui, mesh registration, the Show loop and close requests, one window
 * at a time, and a viewer without a display.
 */
#include "gfx/viewer.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gfx/orbit_camera.h"
#include "gfx/tests/window_required.h"

namespace tallowin::gfx {
namespace {

// A cube of edge 1 standing on the floor at the origin (z up).
void UnitCube(Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces) {
  // Bit 0 picks x, bit 1 picks y and bit 2 picks z. Vertex 5 = 0b101 is (0.5, −0.5, 1).
  vertices.resize(8, 3);
  for (int i = 0; i < 8; ++i) {
    vertices.row(i) << ((i & 1) ? 0.5f : -0.5f), ((i & 2) ? 0.5f : -0.5f), ((i & 4) ? 1.0f : 0.0f);
  }
  faces.resize(12, 3);
  // Corners run so the face normal points outward. For +x, faces 1, 3, 5 have edges (0,1,0) and
  // (0,0,1), whose cross product is (1,0,0).
  faces << 0, 2, 1, 1, 2, 3,  // bottom
      4, 5, 6, 5, 7, 6,       // top
      0, 1, 4, 1, 5, 4,       // -y
      2, 6, 3, 3, 6, 7,       // +y
      0, 4, 2, 2, 4, 6,       // -x
      1, 3, 5, 3, 7, 5;       // +x
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  int Gray(int x, int y) const {
    // −1000 is far from any grey level, so the failure is recorded and later comparisons also
    // fail. Red returns −1000 without recording a failure.
    if (!Contains(x, y)) {
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the image";
      return -1000;
    }
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    // The integer mean of the three channels.
    return (rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3;
  }
  int Red(int x, int y) const {
    return Contains(x, y) ? rgb[(static_cast<std::size_t>(y) * width + x) * 3] : -1000;
  }
};

// Reads the screenshot and removes the file.
Image ReadPng(const std::string& path) {
  Image image;
  int channels = 0;
  // The last argument forces three channels. If loading fails the image stays 0×0 with no pixels.
  unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (data != nullptr) {
    image.rgb.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 3);
    stbi_image_free(data);
  }
  // The file is removed even when loading failed.
  std::remove(path.c_str());
  return image;
}

// Where a world point lands in the image, for a camera set up like the viewer's.
glm::ivec2 PixelOf(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& point, int width,
                   int height, const glm::vec3& up = {0.0f, 0.0f, 1.0f}) {
  OrbitCamera camera(up);
  camera.LookAt(eye, target);
  const glm::vec4 clip = camera.Projection(static_cast<float>(width) / height) * camera.View() *
                         glm::vec4(point, 1.0f);
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  // Image rows run top-down while NDC y points up, hence 0.5 − y/2. Casting to int truncates
  // toward zero.
  return {static_cast<int>((ndc.x * 0.5f + 0.5f) * width),
          static_cast<int>((0.5f - ndc.y * 0.5f) * height)};
}

ViewerOptions TestOptions() {
  ViewerOptions options;
  options.program_name = "gfx test";
  options.width = 640;
  options.height = 480;
  options.build_gui = false;
  options.open_imgui_window_for_user_callback = false;
  options.up_dir = UpDir::kZUp;
  options.ssaa_factor = 1;
  return options;
}

#define SKIP_WITHOUT_WINDOW(viewer) \
  if (!(viewer).IsOpen()) TALLOWIN_WINDOW_UNAVAILABLE("no display for a window")

// Per process, so that test runs of several builds at once do not share files.
std::string TempPng(const std::string& name) {
  // The process id keeps parallel runs from writing the same file.
  return ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".png";
}

// The same scene built for either up axis: with y up every point is the z-up one turned by
// R_yup_zup, (x, y, z) -> (x, z, -y), so the picture must come out the same.
class ViewerUpAxisTest : public ::testing::TestWithParam<UpDir> {};

TEST_P(ViewerUpAxisTest, MeshIsShadedAndLitAndFloorGridShows) {
  // Under the y-up mapping (x, y, z) becomes (x, z, −y), so the z-up eye (3, 1.2, 2) becomes (3,
  // 2, −1.2).
  const bool z_up = GetParam() == UpDir::kZUp;
  const glm::vec3 up = z_up ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
  auto world = [z_up](const glm::vec3& p_zup) {
    return z_up ? p_zup : glm::vec3(p_zup.x, p_zup.z, -p_zup.y);
  };
  ViewerOptions options = TestOptions();
  options.up_dir = GetParam();
  Viewer viewer(options);
  SKIP_WITHOUT_WINDOW(viewer);
  Eigen::MatrixXf vertices;
  Eigen::MatrixXi faces;
  UnitCube(vertices, faces);
  for (Eigen::Index i = 0; i < vertices.rows(); ++i) {
    const glm::vec3 p = world({vertices(i, 0), vertices(i, 1), vertices(i, 2)});
    vertices.row(i) << p.x, p.y, p.z;
  }
  ASSERT_NE(viewer.RegisterSurfaceMesh("cube", vertices, faces), nullptr);
  const glm::vec3 eye = world({3.0f, 1.2f, 2.0f});
  const glm::vec3 target = world({0.0f, 0.0f, 0.5f});
  viewer.LookAt(eye, target);
  const std::string path = TempPng(z_up ? "viewer_shading_z_up" : "viewer_shading_y_up");
  ASSERT_TRUE(viewer.Screenshot(path));
  const Image image = ReadPng(path);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);

  // Pixel (2, 2) is near the top-left, above the floor, so it shows the background.
  const int background = image.Gray(2, 2);  // top left corner: sky above the horizon
  auto pixel = [&](const glm::vec3& p_zup) {
    return PixelOf(eye, target, world(p_zup), image.width, image.height, up);
  };
  auto at = [&](const glm::vec3& p_zup) {
    const glm::ivec2 px = pixel(p_zup);
    return image.Gray(px.x, px.y);
  };
  // These are the centres of the top, +x and +y faces, the three the eye at (3, 1.2, 2) sees. Each
  // must stand out from the background by more than 30 grey levels and from its neighbour by more
  // than 10.
  const int top = at({0.0f, 0.0f, 1.0f});
  const int front = at({0.5f, 0.0f, 0.5f});
  const int side = at({0.0f, 0.5f, 0.5f});
  for (const int face : {top, front, side}) EXPECT_GT(std::abs(face - background), 30);
  EXPECT_GT(std::abs(top - front), 10);
  EXPECT_GT(std::abs(front - side), 10);

  // A major grid line (y = -1 with z up) is brighter than the floor between lines, which
  // differs from the background.
  const glm::ivec2 line = pixel({0.5f, -1.0f, 0.0f});
  int line_brightest = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      line_brightest = std::max(line_brightest, image.Gray(line.x + dx, line.y + dy));
    }
  }
  // A floor point away from the sampled line. The floor must differ from the background, and the
  // line must be brighter than the floor.
  const int floor = at({0.625f, -1.125f, 0.0f});
  EXPECT_GT(floor - background, 5);
  EXPECT_GT(line_brightest - floor, 20);
}

INSTANTIATE_TEST_SUITE_P(UpAxes, ViewerUpAxisTest, ::testing::Values(UpDir::kZUp, UpDir::kYUp),
                         [](const ::testing::TestParamInfo<UpDir>& info) {
                           // Gives the instances readable suffixes.
                           return info.param == UpDir::kZUp ? "ZUp" : "YUp";
                         });

// Columns across the slanted top edge of a flat quad facing the camera, against the plain
// background: with anti-aliasing the first pixel that is not background has a colour between
// the two. -1 when no window opens.
int ColumnsWithBlendedEdge(int ssaa_factor) {
  ViewerOptions options = TestOptions();
  options.ssaa_factor = ssaa_factor;
  Viewer viewer(options);
  if (!viewer.IsOpen()) return -1;
  Eigen::MatrixXf vertices(4, 3);
  // A quad in the x = 0 plane facing the camera on +x. Its top edge rises from z 1.0 to 1.2 across
  // y, so each column crosses it at a different sub-pixel height.
  vertices << 0.0f, -0.5f, 0.2f, 0.0f, 0.5f, 0.4f, 0.0f, 0.5f, 1.2f, 0.0f, -0.5f, 1.0f;
  Eigen::MatrixXi faces(2, 3);
  faces << 0, 1, 2, 0, 2, 3;
  viewer.RegisterSurfaceMesh("quad", vertices, faces)->SetColor({0.9f, 0.3f, 0.2f});
  const glm::vec3 eye(3.0f, 0.0f, 0.6f);
  const glm::vec3 target(0.0f, 0.0f, 0.6f);
  viewer.LookAt(eye, target);
  const std::string path = TempPng("viewer_edge_" + std::to_string(ssaa_factor));
  if (!viewer.Screenshot(path)) {
    // A window that opens but gives no picture counts as a failure, not as a missing display.
    ADD_FAILURE() << "no screenshot at " << path;  // a window without pictures is no skip
    return 0;
  }
  const Image image = ReadPng(path);
  const int background = image.Red(2, 2);
  // Columns within y = ±0.45 stay clear of the quad's vertical sides.
  const glm::ivec2 left = PixelOf(eye, target, {0.0f, -0.45f, 1.0f}, image.width, image.height);
  const glm::ivec2 right = PixelOf(eye, target, {0.0f, 0.45f, 1.0f}, image.width, image.height);
  int blended = 0;
  for (int x = left.x; x <= right.x; ++x) {
    // Each column is scanned from the top. The first pixel more than 4 off the background is the
    // edge, and it counts as blended when it differs from the pixel 3 rows further in. The break
    // ends the column after that first edge pixel.
    for (int y = 0; y + 3 < image.height; ++y) {
      if (std::abs(image.Red(x, y) - background) <= 4) continue;
      if (std::abs(image.Red(x, y) - image.Red(x, y + 3)) > 4) ++blended;
      break;
    }
  }
  return blended;
}

TEST(ViewerScreenshotTest, AntialiasingBlendsSilhouetteEdges) {
  const int plain = ColumnsWithBlendedEdge(1);
  if (plain < 0) TALLOWIN_WINDOW_UNAVAILABLE("no display for a window");
  const int antialiased = ColumnsWithBlendedEdge(4);
  // Without supersampling no edge column is blended. With factor 4 more than 20 are.
  EXPECT_EQ(plain, 0);
  EXPECT_GT(antialiased, 20);
}

TEST(ViewerScreenshotTest, NextFrameScreenshotHoldsTheImGuiPanel) {
  Viewer viewer(TestOptions());
  SKIP_WITHOUT_WINDOW(viewer);
  // A yellow 200×100 window at (300, 200). Its centre is (300 + 100, 200 + 50) = (400, 250), the
  // pixel checked below.
  viewer.SetUserCallback([] {
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1.0f, 1.0f, 0.0f, 1.0f));
    ImGui::Begin("Yellow", nullptr, ImGuiWindowFlags_NoTitleBar);
    ImGui::End();
    ImGui::PopStyleColor();
  });
  const std::string path = TempPng("viewer_next_frame");
  std::remove(path.c_str());
  viewer.ScreenshotNextFrame(path);
  // The file is written while the frames are drawn, so the ImGui panel is in it.
  viewer.Show(2);
  const Image image = ReadPng(path);
  ASSERT_EQ(image.width, 640);
  const std::size_t i = (static_cast<std::size_t>(250) * image.width + 400) * 3;
  EXPECT_EQ(image.rgb[i], 255);
  EXPECT_EQ(image.rgb[i + 1], 255);
  EXPECT_EQ(image.rgb[i + 2], 0);

  // Writing into a folder that does not exist returns false.
  EXPECT_FALSE(viewer.Screenshot("/nonexistent-folder/shot.png"));
}

TEST(ViewerMeshTest, RegistrationValidatesAndReplaces) {
  Viewer viewer(TestOptions());
  SKIP_WITHOUT_WINDOW(viewer);
  EXPECT_EQ(viewer.GetSurfaceMesh("nothing"), nullptr);
  EXPECT_FALSE(viewer.HasSurfaceMesh("nothing"));

  Eigen::MatrixXf vertices;
  Eigen::MatrixXi faces;
  UnitCube(vertices, faces);
  SurfaceMesh* first = viewer.RegisterSurfaceMesh("cube", vertices, faces);
  ASSERT_NE(first, nullptr);
  first->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));

  struct BadFaces {
    const char* what;
    Eigen::MatrixXi faces;
  };
  // The cube has 8 vertices, so index 8 is out of range. The two-column matrix fails the shape
  // check before any index is read.
  std::vector<BadFaces> bad = {{"negative index", Eigen::MatrixXi(1, 3)},
                               {"index == rows", Eigen::MatrixXi(1, 3)},
                               {"two columns", Eigen::MatrixXi(1, 2)}};
  bad[0].faces << 0, -1, 2;
  bad[1].faces << 0, 1, 8;
  bad[2].faces << 0, 1;
  for (const BadFaces& entry : bad) {
    SCOPED_TRACE(entry.what);
    EXPECT_EQ(viewer.RegisterSurfaceMesh("bad", vertices, entry.faces), nullptr);
    EXPECT_FALSE(viewer.HasSurfaceMesh("bad"));
    // A rejected replacement leaves the registered mesh as it was.
    EXPECT_EQ(viewer.RegisterSurfaceMesh("cube", vertices, entry.faces), nullptr);
    EXPECT_EQ(viewer.GetSurfaceMesh("cube"), first);
  }

  SurfaceMesh* replaced = viewer.RegisterSurfaceMesh("cube", vertices, faces);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(viewer.GetSurfaceMesh("cube"), replaced);
  // A replacement starts with the identity transform, not the translation given to the first cube.
  EXPECT_EQ(replaced->GetTransform(), glm::mat4(1.0f));
  // 0×3 matrices are valid. The mesh registers and its Draw returns at once because it has no
  // corners.
  EXPECT_NE(viewer.RegisterSurfaceMesh("empty", Eigen::MatrixXf(0, 3), Eigen::MatrixXi(0, 3)),
            nullptr);
  viewer.Show(2);  // draws the cube and the empty mesh without trouble
  EXPECT_EQ(viewer.FramesDrawn(), 2u);
}

TEST(SurfaceMeshTest, TranslateActsInWorldCoordinatesOnTopOfTheTransform) {
  Eigen::MatrixXf vertices;
  Eigen::MatrixXi faces;
  UnitCube(vertices, faces);
  // The constructor makes no GL call, so this works with no context.
  SurfaceMesh mesh("cube", vertices, faces);  // no window needed until it is drawn
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0.0f, 0.0f, 1.0f));
  mesh.SetTransform(rotation);
  mesh.Translate({0.0f, 2.0f, 0.0f});
  mesh.Translate({1.0f, 0.0f, 0.0f});
  // Both translations act in world space on top of the rotation, so they add up to T(1, 2, 0) · R.
  EXPECT_EQ(mesh.GetTransform(),
            glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 0.0f)) * rotation);
  mesh.SetTransform(glm::mat4(1.0f));
  EXPECT_EQ(mesh.GetTransform(), glm::mat4(1.0f));
}

TEST(ViewerLoopTest, ShowDrawsExactlyMaxFramesWithTheCallbackInsideAnImGuiFrame) {
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "viewer's panels, callback in the viewer's window"
                      : "no panels, bare callback");
    ViewerOptions options = TestOptions();
    options.open_imgui_window_for_user_callback = wrap;
    options.build_gui = wrap;
    Viewer viewer(options);
    SKIP_WITHOUT_WINDOW(viewer);
    int calls = 0;
    std::vector<int> imgui_frames;
    std::string window_name;
    bool structure_panel = false;
    viewer.SetUserCallback([&] {
      ++calls;
      structure_panel = ImGui::FindWindowByName("Structures") != nullptr;
      // Consecutive ImGui frame counts show one ImGui frame per drawn frame, with the callback
      // inside it.
      imgui_frames.push_back(ImGui::GetFrameCount());
      if (ImGuiWindow* current = ImGui::GetCurrentWindow()) window_name = current->Name;
      ImGui::Begin("Callback panel");
      ImGui::Text("frame %d", calls);
      ImGui::End();
    });
    viewer.Show(5);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(viewer.FramesDrawn(), 5u);
    ASSERT_EQ(imgui_frames.size(), 5u);
    for (std::size_t i = 1; i < imgui_frames.size(); ++i) {
      EXPECT_EQ(imgui_frames[i], imgui_frames[i - 1] + 1);
    }
    // Outside a window of its own the callback writes into ImGui's implicit "Debug" window.
    EXPECT_EQ(window_name, wrap ? "Controls" : "Debug##Default");
    EXPECT_EQ(structure_panel, wrap);  // the viewer's own panel only when asked for
    // Show(0) draws no frame and makes no call.
    viewer.Show(0);
    EXPECT_EQ(calls, 5);
  }
}

TEST(ViewerLoopTest, CloseRequestsEndTheLoop) {
  Viewer viewer(TestOptions());
  SKIP_WITHOUT_WINDOW(viewer);
  int calls = 0;
  viewer.SetUserCallback([&] {
    // The close is requested during the third frame. That frame still finishes, and the loop then
    // ends.
    if (++calls == 3) viewer.RequestClose();
  });
  viewer.Show(100);
  EXPECT_EQ(calls, 3);  // the frame that asked is finished, no further frame is drawn
  EXPECT_EQ(viewer.FramesDrawn(), 3u);

  // A signal before the loop ends it at once; the request is used up by that loop.
  viewer.SetUserCallback([&] { ++calls; });
  // A request made before the loop ends the next Show before any frame. The request is then used
  // up, so Show(2) runs both frames.
  Viewer::RequestCloseFromSignal();
  viewer.Show(100);
  EXPECT_EQ(calls, 3);
  viewer.Show(2);
  EXPECT_EQ(calls, 5);
}

TEST(ViewerLoopTest, OnlyOneViewerHasTheWindowAtATime) {
  auto first = std::make_unique<Viewer>(TestOptions());
  SKIP_WITHOUT_WINDOW(*first);
  {
    // While the first viewer holds the window a second one stays closed. Its Show and destructor
    // must leave the first viewer working.
    Viewer second(TestOptions());
    EXPECT_FALSE(second.IsOpen());
    second.Show(2);
  }
  first->Show(2);  // the second viewer took nothing of the first one's with it
  EXPECT_EQ(first->FramesDrawn(), 2u);
  first.reset();
  // With the first viewer gone, a new one can open.
  Viewer third(TestOptions());
  EXPECT_TRUE(third.IsOpen());
}

TEST(ViewerInputTest, InjectedClickPressesAButton) {
  ViewerOptions options = TestOptions();
  options.width = 900;
  options.height = 600;
  Viewer viewer(options);
  SKIP_WITHOUT_WINDOW(viewer);
  EXPECT_EQ(viewer.WindowWidth(), 900);
  EXPECT_EQ(viewer.WindowHeight(), 600);

  ImVec2 button_centre(-1.0f, -1.0f);
  int frame = 0;
  int pressed_in_frame = -1;
  // button_centre is only known after the first callback, so frame 1 does nothing. Frames 2–3
  // hover, frame 4 holds the button and frame 5 lets go, and Button reports the click on release,
  // in frame 5.
  viewer.SetInputHook([&] {
    ++frame;
    if (button_centre.x < 0.0f) return;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = button_centre;
    io.MouseDown[0] = frame == 4;  // hover, press, release
  });
  viewer.SetUserCallback([&] {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::Begin("Buttons");
    if (ImGui::Button("Press me")) pressed_in_frame = frame;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    button_centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    ImGui::End();
  });
  viewer.Show(6);
  EXPECT_EQ(pressed_in_frame, 5);
}

// A left drag turns the camera when it starts on the scene, and leaves it alone when it starts on
// an ImGui window.
TEST(ViewerInputTest, DragOrbitsOnlyOutsideImGuiWindows) {
  struct Case {
    const char* what;
    ImVec2 start;
    bool scene_changes;
  };
  for (const Case& drag :
       {Case{"on the scene", {400, 300}, true}, Case{"on a panel", {100, 100}, false}}) {
    SCOPED_TRACE(drag.what);
    Viewer viewer(TestOptions());
    SKIP_WITHOUT_WINDOW(viewer);
    Eigen::MatrixXf vertices;
    Eigen::MatrixXi faces;
    UnitCube(vertices, faces);
    viewer.RegisterSurfaceMesh("cube", vertices, faces);
    viewer.SetUserCallback([] {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(200, 150));
      ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar);
      ImGui::End();
    });
    // Screenshots draw frames too, so the hook stays idle around them.
    int frame = -1;  // the hook stays idle while negative
    viewer.SetInputHook([&] {
      if (frame < 0) return;
      ++frame;
      ImGuiIO& io = ImGui::GetIO();
      // The pointer stays at the start for frames 1–2, then moves 25, 10 per frame and stops at
      // +100, +40 from frame 6. The button is down from frame 2 to 7, so the press lands on the
      // start point and the release comes after the move.
      io.MousePos = ImVec2(drag.start.x + 25.0f * std::min(std::max(frame - 2, 0), 4),
                           drag.start.y + 10.0f * std::min(std::max(frame - 2, 0), 4));
      io.MouseDown[0] = frame >= 2 && frame <= 7;
    });
    ASSERT_TRUE(viewer.Screenshot(TempPng("viewer_before_drag")));
    frame = 0;
    viewer.Show(9);
    frame = -1;
    ASSERT_TRUE(viewer.Screenshot(TempPng("viewer_after_drag")));
    const Image before = ReadPng(TempPng("viewer_before_drag"));
    const Image after = ReadPng(TempPng("viewer_after_drag"));
    ASSERT_EQ(before.rgb.size(), after.rgb.size());
    // The scene only: the panel itself may show hover and focus.
    std::size_t changed = 0;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        // This corner covers the panel at (20..220, 20..170) with a margin.
        if (x < 240 && y < 190) continue;
        changed += before.Gray(x, y) != after.Gray(x, y);
      }
    }
    if (drag.scene_changes) {
      // A drag on the scene changes many pixels. A drag that starts on the panel changes none
      // outside it.
      EXPECT_GT(changed, 5000u);
    } else {
      EXPECT_EQ(changed, 0u);
    }
  }
}

// Without a display the viewer is not open. Registration still keeps the mesh, drawing,
// screenshots and callbacks do nothing, and the window size reports the requested 640.
TEST(ViewerWithoutDisplayTest, EveryCallIsHarmless) {
  const char* display = std::getenv("DISPLAY");
  const bool had_display = display != nullptr;
  const std::string saved = had_display ? display : "";
  unsetenv("DISPLAY");
  {
    Viewer viewer(TestOptions());
    // DISPLAY is restored right after construction, so only this viewer misses the display.
    if (had_display) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(viewer.IsOpen());
    Eigen::MatrixXf vertices;
    Eigen::MatrixXi faces;
    UnitCube(vertices, faces);
    SurfaceMesh* mesh = viewer.RegisterSurfaceMesh("cube", vertices, faces);
    ASSERT_NE(mesh, nullptr);  // kept, never drawn
    mesh->Translate({0.0f, 2.0f, 0.0f});
    EXPECT_EQ(viewer.GetSurfaceMesh("cube"), mesh);
    int calls = 0;
    viewer.SetUserCallback([&] { ++calls; });
    viewer.LookAt({3.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, true);
    viewer.Show(3);
    viewer.RequestClose();
    viewer.ScreenshotNextFrame(TempPng("never"));
    EXPECT_FALSE(viewer.Screenshot(TempPng("never")));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(viewer.FramesDrawn(), 0u);
    EXPECT_EQ(viewer.WindowWidth(), 640);
  }
}

}  // namespace
}  // namespace tallowin::gfx
