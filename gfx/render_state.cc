/*
 * Builds the two column-major camera matrices the fixed-function viewer loads: an OpenGL-style
 * perspective matrix from pinhole intrinsics, and a world-to-camera transform from an eye, a
 * target and an up vector.
 */
#include "gfx/render_state.h"

#include <Eigen/Geometry>

namespace tallowin::gfx {

Eigen::Matrix4d ProjectionMatrix(int width, int height, double fu, double fv, double u0, double v0,
                                 double z_near, double z_far) {
  const double w = width;
  const double h = height;
  Eigen::Matrix4d P = Eigen::Matrix4d::Zero();
  // Clip x = ndc_x * d with ndc_x = 2 u / w - 1 and d = -z.
  P(0, 0) = 2.0 * fu / w;
  // The principal point shifts x in proportion to depth; u0 = w / 2 gives 0, which is a centred
  // image.
  P(0, 2) = 1.0 - 2.0 * u0 / w;
  P(1, 1) = 2.0 * fv / h;
  P(1, 2) = 1.0 - 2.0 * v0 / h;
  P(2, 2) = -(z_far + z_near) / (z_far - z_near);
  P(2, 3) = -2.0 * z_far * z_near / (z_far - z_near);
  P(3, 2) = -1.0;
  return P;
}

Eigen::Matrix4d ModelViewLookAt(const Eigen::Vector3d& p_W_eye, const Eigen::Vector3d& p_W_target,
                                const Eigen::Vector3d& up_W) {
  Eigen::Matrix4d T_camera_world = Eigen::Matrix4d::Identity();
  const Eigen::Vector3d forward = p_W_target - p_W_eye;
  const Eigen::Vector3d side = forward.cross(up_W);
  // Both degenerate cases return the identity before any zero vector is normalised.
  if (forward.norm() == 0.0 || side.norm() == 0.0) return T_camera_world;
  const Eigen::Vector3d z_W_camera = -forward.normalized();  // the camera looks along its -z
  const Eigen::Vector3d x_W_camera = side.normalized();
  // z cross x completes a right-handed frame, so y is the screen-up direction closest to up_W.
  const Eigen::Vector3d y_W_camera = z_W_camera.cross(x_W_camera);
  Eigen::Matrix3d R_camera_world;
  R_camera_world.row(0) = x_W_camera;
  R_camera_world.row(1) = y_W_camera;
  R_camera_world.row(2) = z_W_camera;
  T_camera_world.topLeftCorner<3, 3>() = R_camera_world;
  T_camera_world.topRightCorner<3, 1>() = -R_camera_world * p_W_eye;
  return T_camera_world;
}

}  // namespace tallowin::gfx
