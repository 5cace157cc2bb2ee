
#include <optional>

#include "app/tracker_server.h"
#include "app/viewer_transform.h"

namespace tallowin {

// One frame, in this order: the HMD model, the body solve (once calibrated), the bone meshes,
// the virtual tracker boxes with the outgoing message, then the panel, whose calibration buttons
// take effect from the next frame on. The HMD pose is read once, so that the model and the solve
// use the same sample even when a new one arrives or the HMD times out in between.
void TrackerServer::UpdateFrame() {
  const std::optional<TrackerPoseSample> hmd_pose = ActiveHmdPose();
  if (hmd_pose) {
    Eigen::Matrix4d T_W_hmd = Eigen::Matrix4d::Identity();
    T_W_hmd.topLeftCorner<3, 3>() = hmd_pose->rotation;
    T_W_hmd.topRightCorner<3, 1>() = hmd_pose->position;
    if (gfx::SurfaceMesh* mesh = viewer_->GetSurfaceMesh("Hmd")) {
      mesh->SetTransform(ToViewerTransform(T_W_hmd));
    }
  }

  if (calibrated_) SolveBody(hmd_pose);

  for (const std::shared_ptr<Bone>& bone : skeleton_->bones) {
    if (gfx::SurfaceMesh* mesh = viewer_->GetSurfaceMesh(bone->name)) {
      mesh->SetTransform(ToViewerTransform(bone->GetGlobalPose().GetMatrix()));
    }
  }

  PublishTrackers();
  DrawTrackersUi();
}

}  // namespace tallowin
