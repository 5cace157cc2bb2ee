// The fixed-function window under a display (xvfb-run).
#include "gfx/gl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gfx/tests/window_required.h"

namespace tallowin::gfx {
namespace {

// GL_VERSION must name a Compatibility profile, which the glBegin/glEnd drawing below needs.
TEST(GlWindowTest, CompatibilityContextDrawsImmediateModeIntoTheView) {
  GlWindowOpenResult opened = GlWindow::CreateWindowAndBind("gl window test", 400, 300);
  if (!opened.window) TALLOWIN_WINDOW_UNAVAILABLE("no window: " << opened.error);
  GlWindow& window = *opened.window;
  EXPECT_EQ(window.FramebufferWidth(), 400);
  EXPECT_EQ(window.FramebufferHeight(), 300);
  const std::string profile = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  EXPECT_NE(profile.find("Compatibility"), std::string::npos) << profile;

  // A view on the right half; a unit quad at the camera's origin plane fills it.
  GlView& view = window.CreateDisplay().SetBounds(0.0, 1.0, 0.5, 1.0);
  RenderState identity;
  RgbImage frame;
  // The hook runs inside FinishFrame, so frame is filled by the call further down.
  window.SetFrameHook([&](GlWindow& w) { frame = w.ReadPixels(); });
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  window.Activate(view, identity);
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, 0);
  glVertex3f(1, -1, 0);
  glVertex3f(1, 1, 0);
  glVertex3f(-1, 1, 0);
  glEnd();
  window.FinishFrame();
  ASSERT_EQ(frame.width, 400);
  // Rows are 400 pixels of 3 bytes each, and the first byte is red. Row 150 is mid-height, x 300
  // is inside the view and x 100 is outside it.
  auto red = [&](int x, int y) { return frame.rgb[(static_cast<std::size_t>(y) * 400 + x) * 3]; };
  EXPECT_EQ(red(300, 150), 255);  // inside the view
  EXPECT_EQ(red(100, 150), 0);    // left half untouched
}

TEST(GlWindowTest, InjectedClickTicksAPanelToggleAndCloseEndsTheWindow) {
  GlWindowOpenResult opened = GlWindow::CreateWindowAndBind("gl window test", 400, 300);
  if (!opened.window) TALLOWIN_WINDOW_UNAVAILABLE("no window: " << opened.error);
  GlWindow& window = *opened.window;
  TogglePanel& panel = window.CreatePanel("menu");
  panel.SetBounds(0.0, 1.0, 0.0, Attach::Pix(120));
  const std::size_t quit = panel.AddToggle("menu.Terminate", false);
  MouseEvent click;
  click.x_px = 40;
  // The y is top-down, so this is the centre of the first row, inside the 120-pixel panel.
  click.y_px = TogglePanel::kMarginPx + TogglePanel::kRowHeightPx / 2.0;
  click.kind = MouseEvent::Kind::kPress;
  window.InjectMouse(click);
  click.kind = MouseEvent::Kind::kRelease;
  window.InjectMouse(click);
  // Injected events wait in a queue until FinishFrame hands them over, so nothing is ticked yet.
  EXPECT_FALSE(panel.IsTicked(quit));  // input is handed over by the next FinishFrame
  window.FinishFrame();
  EXPECT_TRUE(panel.IsTicked(quit));

  EXPECT_FALSE(window.ShouldQuit());
  window.RequestClose();
  EXPECT_TRUE(window.ShouldQuit());
}

TEST(GlWindowTest, NoDisplayIsAnErrorNotACrash) {
  const char* display = std::getenv("DISPLAY");
  // DISPLAY is unset so that opening a window must fail. It is restored straight away, and only if
  // it was set, so later tests still have a display.
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  GlWindowOpenResult opened = GlWindow::CreateWindowAndBind("gl window test", 400, 300);
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(opened.window, nullptr);
  EXPECT_FALSE(opened.error.empty());
  // A zero width is also refused.
  EXPECT_EQ(GlWindow::CreateWindowAndBind("empty", 0, 300).window, nullptr);
}

}  // namespace
}  // namespace tallowin::gfx
