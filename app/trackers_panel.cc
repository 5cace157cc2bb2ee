/*
 * Draws the studio's Trackers panel and moves the camera onto the player, both on the main thread.
 * The text helpers turn a tracker's battery, temperature and orientation into table cells, and
 * "---" stands in for any value an int cannot hold. DrawTrackersUi takes the T-pose and S-pose
 * through their buttons, shows Calibrate only once both are set, and lists one table row per
 * tracker in id order.
 */
#include "app/trackers_panel.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <glm/glm.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/tracker_server.h"
#include "app/unit_orientation.h"
#include "geometry/rotation.h"

namespace tallowin {
namespace {

constexpr double kPi = 3.141592653589793;
const ImVec4 kGreen(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec4 kGrey(0.8f, 0.8f, 0.8f, 1.0f);
// Resizable | BordersInnerH | SizingStretchProp.
constexpr ImGuiTableFlags kTableFlags = 0x6081;

// Converting a float outside the int range to int is undefined; such values show "---".
bool FitsInt(double integral_value) {
  // These are the bounds of a 32-bit int: -2147483648 passes and 2147483648 fails, as do NaN and
  // infinities.
  return std::isfinite(integral_value) && integral_value >= -2147483648.0 &&
         integral_value < 2147483648.0;
}

}  // namespace

std::string BatteryText(float battery) {
  // Truncates toward zero, so 87.9 shows "87" and -0.5 shows "0".
  const double truncated = std::trunc(static_cast<double>(battery));
  if (!FitsInt(truncated)) return "---";
  return std::to_string(static_cast<int>(truncated));
}

std::string TemperatureText(float temperature) {
  // Rounds half away from zero, so 36.5 shows "37".
  const double rounded = static_cast<double>(std::roundf(temperature));
  if (!FitsInt(rounded)) return "---";
  return std::to_string(static_cast<int>(rounded));
}

std::string YawText(const Eigen::Quaterniond& orientation) {
  // Element 0 of the Euler angles is in radians and is shown in degrees to one decimal, so pi/2
  // gives "90.0".
  const double yaw = QuaternionToEuler(orientation)[0];
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", yaw * 180 / kPi);
  return text;
}

void TrackerServer::DrawTrackersUi() {
  ImGui::PushID("TrackersUI");
  // The window sits 410 px from the right edge and is 400 px wide, which leaves a 10 px margin on
  // each side. A height of 0 lets ImGui fit the window to its content.
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(viewer_->WindowWidth() - 410), 10.0f), 0,
                          ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(400.0f, 0.0f), 0);
  ImGui::Begin("Trackers", nullptr, 0);

  if (ImGui::Button("Focus On Player")) FocusOnPlayer();
  // The button is drawn even when the controller hold asks for the T-pose, and one frame takes
  // at most one T-pose.
  if (ImGui::Button("Set T-Pose") || t_pose_requested_.load()) SetTPose();
  ImGui::SameLine(0.0f, -1.0f);
  if (ImGui::Button("Set S-Pose")) SetSPose();
  if (t_pose_set_ && s_pose_set_ && ImGui::Button("Calibrate")) {
    std::cout << "Calibrate ......\n";
    Calibrate();
  }
  ImGui::SliderFloat("virtual hip offset", &virtual_hip_offset_, -0.2f, 0.2f, "%.2f", 0);
  ImGui::SliderFloat("virtual ankle offset", &virtual_ankle_offset_, -0.2f, 0.2f, "%.2f", 0);

  if (ImGui::BeginTable("##table1", 6, kTableFlags, ImVec2(0.0f, 0.0f), 0.0f)) {
    ImGui::TableNextRow(0, 0.0f);
    for (const char* heading : {"Tracker", "Status", "Battery", "Fps", "Temper", "Yaw"}) {
      ImGui::TableNextColumn();
      ImGui::Text("%s", heading);
    }
    for (const auto& [id, tracker] : trackers_) {
      const TrackerStatus status = tracker->GetStatus();
      const bool active = tracker->IsActive();
      ImGui::TableNextRow(0, 0.0f);

      ImGui::TableNextColumn();
      ImGui::Text("%s", tracker->GetName().c_str());
      ImGui::TableNextColumn();
      if (active) {
        ImGui::TextColored(kGreen, "Active");
      } else {
        ImGui::TextColored(kRed, "Lost");
      }
      ImGui::TableNextColumn();
      // Tracker 0 carries the HMD pose and has no battery reading, so its cell is greyed out.
      if (id == 0) {
        ImGui::TextColored(kGrey, "---");
      } else {
        ImGui::TextColored(kGreen, "%s", BatteryText(status.battery).c_str());
      }
      ImGui::TableNextColumn();
      ImGui::Text("%d", tracker->GetRate());
      ImGui::TableNextColumn();
      ImGui::Text("%s", TemperatureText(status.temperature).c_str());

      // A sample without a sound orientation leaves the cell empty, as no sample does.
      TrackerOrientationSample sample;
      std::optional<Eigen::Quaterniond> q;
      if (tracker->GetLatestOrientation(sample)) q = UnitOrientation(sample.orientation);
      // Without an orientation the row ends after five cells, and the Yaw column stays blank for
      // that tracker.
      if (q) {
        ImGui::TableNextColumn();
        ImGui::Text("%s", YawText(*q).c_str());
      }
    }
    ImGui::EndTable();
  }

  ImGui::End();
  ImGui::PopID();
}

void TrackerServer::FocusOnPlayer() {
  const Eigen::Vector3d p = skeleton_->root->GetGlobalPose().GetTranslation();
  std::cout << "root position:--------------------- " << p << std::endl;
  // Uses the same view as the constructor, but centred on the root. A root at (1, 0, 0) puts the
  // eye at (4, 0, 2) looking at (1, 0, 1).
  viewer_->LookAt(glm::vec3(static_cast<float>(p.x() + 3), static_cast<float>(p.y()),
                            static_cast<float>(p.z() + 2)),
                  glm::vec3(static_cast<float>(p.x()), static_cast<float>(p.y()),
                            static_cast<float>(p.z() + 1)),
                  false);
}

}  // namespace tallowin
