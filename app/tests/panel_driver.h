#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "app/tracker_server.h"

namespace tallowin {

// Drives the studio's frames for panel tests: clicks buttons of the "Trackers" panel through
// injected mouse input and records the text each frame showed (Dear ImGui's text log: one line
// per row, table cells as "| a | b |"). Main thread only, like the viewer.
class PanelDriver {
 public:
  explicit PanelDriver(TrackerServer& server) : server_(server) {
    server_.viewer().SetInputHook([this] { InjectInput(); });
    server_.viewer().SetUserCallback([this] { RecordFrame(); });
  }
  ~PanelDriver() {
    server_.viewer().SetInputHook(nullptr);
    server_.viewer().SetUserCallback([server = &server_] { server->UpdateFrame(); });
  }

  // Draws `count` frames.
  void Frames(std::size_t count) { server_.viewer().Show(count); }

  // Presses the button `label` in one frame and releases it in the next, where ImGui reports the
  // click; `before_release` runs just before that frame. Needs the panel shown (two frames) before.
  void Click(const std::string& label, std::function<void()> before_release = {}) {
    label_ = label;
    before_release_ = std::move(before_release);
    stage_ = Stage::kPress;
    Frames(2);
  }

  // Panel text of every frame drawn so far, oldest first.
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  enum class Stage { kIdle, kPress, kRelease };

  // The panel's buttons sit in rows of one frame height below the title bar: "Focus On Player";
  // "Set T-Pose" with "Set S-Pose" beside it; "Calibrate". Only the window's position is read
  // from Dear ImGui's internals (deeper fields may be laid out differently in the library).
  ImVec2 ButtonCenter(const std::string& label) const {
    const ImGuiWindow* window = ImGui::FindWindowByName("Trackers");
    if (window == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto width = [&style](const char* text) {
      return ImGui::CalcTextSize(text).x + 2.0f * style.FramePadding.x;
    };
    int row = 0;
    float x = 0.0f;
    if (label == "Set T-Pose" || label == "Set S-Pose") row = 1;
    if (label == "Set S-Pose") x = width("Set T-Pose") + style.ItemSpacing.x;
    if (label == "Calibrate") row = 2;
    const float height = ImGui::GetFontSize() + 2.0f * style.FramePadding.y;
    const ImVec2 start(window->Pos.x + style.WindowPadding.x,
                       window->Pos.y + height + style.WindowPadding.y);
    return ImVec2(
        start.x + x + width(label.c_str()) / 2.0f,
        start.y + static_cast<float>(row) * (height + style.ItemSpacing.y) + height / 2.0f);
  }

  void InjectInput() {
    ImGuiIO& io = ImGui::GetIO();
    switch (stage_) {
      case Stage::kIdle:
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        io.MouseDown[0] = false;
        break;
      case Stage::kPress:
        io.MousePos = ButtonCenter(label_);
        io.MouseDown[0] = true;
        stage_ = Stage::kRelease;
        break;
      case Stage::kRelease:
        if (before_release_) before_release_();
        io.MousePos = ButtonCenter(label_);
        io.MouseDown[0] = false;
        stage_ = Stage::kIdle;
        break;
    }
  }

  // Dear ImGui hands a finished text log to the clipboard function; for one frame that function
  // is ours.
  void RecordFrame() {
    ImGuiIO& io = ImGui::GetIO();
    const auto set_clipboard = io.SetClipboardTextFn;
    void* const clipboard_user_data = io.ClipboardUserData;
    io.SetClipboardTextFn = [](void* texts, const char* text) {
      static_cast<std::vector<std::string>*>(texts)->emplace_back(text);
    };
    io.ClipboardUserData = &texts_;
    ImGui::LogToClipboard();
    server_.UpdateFrame();
    ImGui::LogFinish();
    io.SetClipboardTextFn = set_clipboard;
    io.ClipboardUserData = clipboard_user_data;
  }

  TrackerServer& server_;
  Stage stage_ = Stage::kIdle;
  std::string label_;
  std::function<void()> before_release_;
  std::vector<std::string> texts_;
};

}  // namespace tallowin
