#include <GL/gl.h>

// The font header is a set of static functions, not all of which the panel uses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

#include <vector>

#include "gfx/toggle_panel.h"

namespace tallowin::gfx {
namespace {

constexpr float kPanelGray = 0.12f;
constexpr float kLabelGray = 0.92f;
constexpr float kFontScale = 1.5f;  // the built-in font is about 6 x 7 pixels a glyph

void FillRect(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

// Text with its top-left corner at (x, y), in the panel's top-down pixel frame.
void DrawLabel(const std::string& text, float x, float y) {
  // The font emits four vertices of x, y, z floats and four colour bytes per quad corner.
  struct FontVertex {
    float x, y, z;
    unsigned char rgba[4];
  };
  std::vector<FontVertex> vertices(text.size() * 64 + 16);
  // The font indexes its glyph table by the character and takes a non-const pointer: keep to the
  // printable ASCII it has glyphs for.
  std::string mutable_text = text;
  for (char& c : mutable_text) {
    if (c < 32 || c > 126) c = '?';
  }
  const int quads = stb_easy_font_print(0.0f, 0.0f, mutable_text.data(), nullptr, vertices.data(),
                                        static_cast<int>(vertices.size() * sizeof(FontVertex)));
  glBegin(GL_QUADS);
  for (int i = 0; i < quads * 4; ++i) {
    glVertex2f(x + vertices[i].x * kFontScale, y + vertices[i].y * kFontScale);
  }
  glEnd();
}

}  // namespace

void TogglePanelDraw(const TogglePanel& panel, const Viewport& area) {
  if (area.width <= 0 || area.height <= 0) return;
  // The scene's drawing sets its state once per window, not per frame: give it all back.
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_SCISSOR_BIT | GL_CURRENT_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glViewport(area.x, area.y, area.width, area.height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.x, area.y, area.width, area.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Pixels of the panel, y downwards from its top edge.
  glOrtho(0.0, area.width, area.height, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  glColor3f(kPanelGray, kPanelGray, kPanelGray);
  FillRect(0.0f, 0.0f, static_cast<float>(area.width), static_cast<float>(area.height));
  const float box = TogglePanel::kBoxSizePx;
  for (std::size_t i = 0; i < panel.Toggles().size(); ++i) {
    const TogglePanel::Toggle& toggle = panel.Toggles()[i];
    const float row_top = static_cast<float>(TogglePanel::kMarginPx +
                                             static_cast<int>(i) * TogglePanel::kRowHeightPx);
    const float box_x = TogglePanel::kMarginPx;
    const float box_y = row_top + (TogglePanel::kRowHeightPx - box) / 2.0f;
    glColor3f(kLabelGray, kLabelGray, kLabelGray);
    FillRect(box_x, box_y, box_x + box, box_y + box);
    glColor3f(kPanelGray, kPanelGray, kPanelGray);
    FillRect(box_x + 2.0f, box_y + 2.0f, box_x + box - 2.0f, box_y + box - 2.0f);
    if (toggle.ticked) {
      glColor3f(0.3f, 0.8f, 0.4f);
      FillRect(box_x + 3.0f, box_y + 3.0f, box_x + box - 3.0f, box_y + box - 3.0f);
    }
    glColor3f(kLabelGray, kLabelGray, kLabelGray);
    DrawLabel(toggle.label, box_x + box + 6.0f, box_y + 1.0f);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

}  // namespace tallowin::gfx
