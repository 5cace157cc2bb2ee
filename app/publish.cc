#include <Eigen/Core>
#include <Eigen/Geometry>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/tracker_server.h"
#include "app/unit_orientation.h"
#include "app/viewer_transform.h"
#include "body/tracker_tables.h"
#include "geometry/pose.h"

namespace tallowin {
namespace {

bool IsPublished(int id) { return id == 3 || id == 6 || id == 7; }

// One tracker element of the message; q_vr and p_vr in the VR runtime's axes.
nlohmann::json TrackerElement(int id, const Eigen::Quaterniond& q_vr, const Eigen::Vector3d& p_vr) {
  nlohmann::json element;
  element["id"] = id;
  element["role"] = TrackerRoleNames.at(id);
  element["q"] = {q_vr.w(), q_vr.x(), q_vr.y(), q_vr.z()};
  element["pos"] = {p_vr.x(), p_vr.y(), p_vr.z()};
  return element;
}

}  // namespace

// Places the six virtual tracker boxes and sends the waist and ankle poses, in the VR runtime's
// axes, as one compact JSON datagram. nlohmann::json keeps object members sorted by key, so each
// element comes out as "id", "pos", "q", "role".
void TrackerServer::PublishTrackers() {
  nlohmann::json message;
  message["trackers"] = nlohmann::json::array();
  const Eigen::Matrix3d R_vr_W = R_W_vr_.transpose();

  for (const int id : virtual_tracker_ids_) {
    const std::shared_ptr<Tracker>& tracker = trackers_.at(id);
    const std::shared_ptr<Joint> joint = tracker->GetBindingJoint();
    if (!joint) {
      // A skeleton without this joint: no pose. The box stays where it is, and a published
      // tracker keeps its element with the last finite pose, so that every message holds all
      // three.
      Warn(tracker->GetName() + ", no binding joint, no pose!");
      if (IsPublished(id)) {
        const PublishedPose& published = last_published_[id];
        message["trackers"].push_back(TrackerElement(id, published.q_vr, published.p_vr));
      }
      continue;
    }
    const Pose T_W_joint = joint->GetGlobalPose();

    // Before calibration the box shows the tracker's raw orientation at its mounting point.
    Pose T_W_box = T_W_joint * tracker->GetBindingPose();
    TrackerOrientationSample sample;
    if (!calibrated_ && tracker->IsActive() && tracker->GetLatestOrientation(sample)) {
      if (const std::optional<Eigen::Quaterniond> q = UnitOrientation(sample.orientation)) {
        T_W_box.SetRotation(q->toRotationMatrix());
      }
    }
    if (gfx::SurfaceMesh* mesh = viewer_->GetSurfaceMesh(tracker->GetName())) {
      mesh->SetTransform(ToViewerTransform(T_W_box.GetMatrix()));
    }

    if (!IsPublished(id)) continue;
    // The sliders raise the published trackers along the joint's z axis.
    Pose T_joint_device = tracker->GetBindingPose();
    Eigen::Vector3d t_joint_device = T_joint_device.GetTranslation();
    t_joint_device.z() +=
        static_cast<double>(id == 3 ? virtual_hip_offset_ : virtual_ankle_offset_);
    T_joint_device.SetTranslation(t_joint_device);
    const Pose T_W_device = T_W_joint * T_joint_device;

    const Eigen::Matrix3d R_vr_device = R_vr_W * T_W_device.GetQuaternion().toRotationMatrix();
    const Eigen::Vector3d p_vr_device = R_vr_W * T_W_device.GetTranslation();
    const Eigen::Quaterniond q_vr_device = QuaternionFromRotation(R_vr_device);

    // The last line of defence for the other program: it never gets a value that is not finite
    // (JSON null). Before any finite pose, the identity at the origin stands in.
    PublishedPose& published = last_published_[id];
    if (q_vr_device.coeffs().allFinite() && p_vr_device.allFinite()) {
      published = {q_vr_device, p_vr_device};
    } else {
      Warn(tracker->GetName() + ", pose is not finite, last finite pose published!");
    }
    message["trackers"].push_back(TrackerElement(id, published.q_vr, published.p_vr));
  }

  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  publisher_->Send(text.data(), static_cast<int>(text.size()));
}

}  // namespace tallowin
