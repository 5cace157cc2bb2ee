
#include "app/tracker_server.h"
#include "app/viewer_transform.h"

namespace tallowin {

// One frame, in this order: the HMD model, the body solve (once calibrated), the bone meshes,
// the virtual tracker boxes with the outgoing message, then the panel, whose calibration buttons
// take effect from the next frame on.
void TrackerServer::UpdateFrame() {
  const std::shared_ptr<Tracker>& hmd = trackers_.at(0);
  TrackerPoseSample hmd_sample;
  if (hmd->IsActive() && hmd->GetLatestPose(hmd_sample)) {
    Eigen::Matrix4d T_W_hmd = Eigen::Matrix4d::Identity();
    T_W_hmd.topLeftCorner<3, 3>() = hmd_sample.rotation;
    T_W_hmd.topRightCorner<3, 1>() = hmd_sample.position;
    if (gfx::SurfaceMesh* mesh = viewer_->GetSurfaceMesh("Hmd")) {
      mesh->SetTransform(ToViewerTransform(T_W_hmd));
    }
  }

  if (calibrated_) SolveBody();

  for (const std::shared_ptr<Bone>& bone : skeleton_->bones) {
    if (gfx::SurfaceMesh* mesh = viewer_->GetSurfaceMesh(bone->name)) {
      mesh->SetTransform(ToViewerTransform(bone->GetGlobalPose().GetMatrix()));
    }
  }

  PublishTrackers();
  DrawTrackersUi();
}

}  // namespace tallowin
