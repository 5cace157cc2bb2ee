#pragma once

#include <Eigen/Core>

namespace tallowin::gfx {

// Camera matrices of the fixed-function viewer, column-major as glLoadMatrixd takes them. The
// camera frame is right-up-back: x right, y up, looking along -z. No OpenGL here.

// Pinhole projection for an image of width x height pixels with focal lengths fu, fv (pixels)
// and principal point (u0, v0) in pixels from the image's bottom-left corner; depths z_near to
// z_far (metres) map to -1 .. 1 in normalised device depth. A point at camera depth d lands at
// u = fu x / d + u0, v = fv y / d + v0.
Eigen::Matrix4d ProjectionMatrix(int width, int height, double fu, double fv, double u0, double v0,
                                 double z_near, double z_far);

// World-to-camera transform of a camera at `eye` looking at `target`, with `up` (world frame)
// showing upwards on screen. Eye on the target or up along the view leave the identity.
Eigen::Matrix4d ModelViewLookAt(const Eigen::Vector3d& p_W_eye, const Eigen::Vector3d& p_W_target,
                                const Eigen::Vector3d& up_W);

// What the 3-D view applies before drawing; the mouse handler moves the model-view.
struct RenderState {
  Eigen::Matrix4d projection = Eigen::Matrix4d::Identity();
  Eigen::Matrix4d model_view = Eigen::Matrix4d::Identity();  // T_camera_world
};

}  // namespace tallowin::gfx
