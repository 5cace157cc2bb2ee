#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "app/tracker_server.h"
#include "app/unit_orientation.h"
#include "geometry/pose.h"
#include "geometry/rotation.h"

namespace tallowin {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMaxTheta = 2.0943951023931953;   // 120 degrees
constexpr double kMinTheta = 0.17453292519943295;  // 10 degrees
// A direction shorter than this has no sound axis: the cross products below, and the head's
// horizontal axis at the T-pose.
constexpr double kDegenerateNorm = 1e-6;
// Two equal records give a turn whose vector part is rounding noise of about 1e-16; its
// direction means nothing.
constexpr double kRoundingNoise = 1e-12;

// The mounting rotation derived from the turn between the T-pose and the S-pose of one tracker.
struct MountingSolution {
  const char* problem = nullptr;  // why no sound rotation exists; null when M is usable
  double theta = 0.0;             // radians
  Eigen::Matrix3d M = Eigen::Matrix3d::Identity();
};

// a is the axis of the turn from the T-pose to the S-pose and N the up direction of the tracker's
// reference frame, both in the tracker's frame at the T-pose; the segment's x, y and z axes are
// then c = a x N, b = N x c and N, the rows of M.
MountingSolution SolveMountingRotation(const Eigen::Quaterniond& T_record,
                                       const Eigen::Quaterniond& S_record, bool negate_axis) {
  MountingSolution solution;
  const std::optional<Eigen::Quaterniond> unit_T = UnitOrientation(T_record);
  const std::optional<Eigen::Quaterniond> unit_S = UnitOrientation(S_record);
  if (!unit_T || !unit_S) {
    solution.problem = "zero, tiny or non-finite pose record";
    return solution;
  }
  const Eigen::Quaterniond& q_T = *unit_T;
  Eigen::Quaterniond q = q_T.inverse() * *unit_S;
  // q and -q are the same rotation; only the representative with w >= 0 gives the short angle
  // and the axis in the direction of the turn.
  if (q.w() < 0.0) q.coeffs() = -q.coeffs();
  solution.theta = 2.0 * std::acos(std::clamp(q.w(), -1.0, 1.0));
  if (!(solution.theta > 0.0) || !(q.vec().norm() > kRoundingNoise * q.norm())) {
    solution.problem = "no turn between the T-pose and the S-pose";
    return solution;
  }
  Eigen::Vector3d a = q.vec() / std::sin(solution.theta / 2.0);
  if (a.squaredNorm() > 0.0) a.normalize();
  if (negate_axis) a = -a;

  const Eigen::Vector3d N = q_T.toRotationMatrix().inverse() * Eigen::Vector3d(0.0, 0.0, 1.0);
  Eigen::Vector3d c = a.cross(N);
  if (!(c.norm() >= kDegenerateNorm)) {
    solution.problem = "turn axis is vertical";
    return solution;
  }
  c.normalize();
  const Eigen::Vector3d b = N.cross(c);
  solution.M.row(0) = c.transpose();
  solution.M.row(1) = b.transpose();
  solution.M.row(2) = N.transpose();
  if (!solution.M.allFinite()) solution.problem = "rotation is not finite";
  return solution;
}

}  // namespace

void TrackerServer::RecordPose(std::map<int, Eigen::Quaterniond>& quats) {
  quats.clear();
  for (const auto& [id, tracker] : trackers_) {
    TrackerOrientationSample sample;
    if (!tracker->GetLatestOrientation(sample)) continue;
    // A sample without a sound orientation is recorded as received, so that the solve and the
    // calibration can name the tracker; it gets no yaw line.
    const std::optional<Eigen::Quaterniond> q = UnitOrientation(sample.orientation);
    quats[id] = q ? *q : sample.orientation;
    if (!q) {
      console_->Write(tracker->GetName() + ", orientation is zero, tiny or not finite, no yaw!\n");
      continue;
    }
    const double yaw = RotationToEuler(q->toRotationMatrix())[0];
    std::cout << tracker->GetName() << ", yaw=" << yaw * 180.0 / 3.1415926 << std::endl;
  }
}

void TrackerServer::SetTPose() {
  t_pose_requested_.store(false);
  std::cout << "Set T-Pose!\n";
  RecordPose(t_pose_quats_);

  if (const std::optional<TrackerPoseSample> hmd_pose = ActiveHmdPose()) {
    const Pose T_W_hmd(hmd_pose->rotation, hmd_pose->position);
    const Eigen::Matrix3d R_W_head =
        (T_W_hmd * trackers_.at(0)->GetBindingPose().Inverse()).GetRotation();
    Eigen::Vector3d x = R_W_head * Eigen::Vector3d::UnitX();
    x.z() = 0.0;
    // A head facing straight up or down has no heading; a zero column would flatten the body.
    if (!(x.norm() >= kDegenerateNorm)) {
      console_->Write("head axis is vertical at the T-pose, body frame kept!\n");
    } else {
      x.normalize();
      const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
      const Eigen::Vector3d y = z.cross(x);
      R_W_body_.col(0) = x;
      R_W_body_.col(1) = y;
      R_W_body_.col(2) = z;
      std::cout << "R_W_body:\n" << R_W_body_ << std::endl;
    }
  } else {
    console_->Write("failed to get hmd pose!\n");
  }
  t_pose_set_ = true;
}

void TrackerServer::SetSPose() {
  std::cout << "Set S-Pose!\n";
  RecordPose(s_pose_quats_);
  s_pose_set_ = true;
}

bool TrackerServer::Calibrate() {
  if (!t_pose_set_ || !s_pose_set_) return false;
  bool recorded = false;  // a body tracker has both records
  int calibrated_count = 0;
  for (const auto& [id, tracker] : trackers_) {
    if (id == 0) continue;
    const auto t_pose = t_pose_quats_.find(id);
    const auto s_pose = s_pose_quats_.find(id);
    if (t_pose == t_pose_quats_.end() || s_pose == s_pose_quats_.end()) continue;
    recorded = true;
    // The solve leaves a tracker without a joint out, so a mounting rotation would move nothing.
    if (!tracker->GetBindingJoint()) {
      console_->Write(tracker->GetName() +
                      ", cannot calibrate: no binding joint, mounting offset kept!\n");
      continue;
    }

    // The thigh trackers' turn axis is taken the other way round.
    const bool negate_axis = id == 4 || id == 5;
    const MountingSolution solution =
        SolveMountingRotation(t_pose->second, s_pose->second, negate_axis);
    if (solution.problem) {
      console_->Write(tracker->GetName() + ", cannot calibrate: " + solution.problem +
                      ", mounting offset kept!\n");
      continue;
    }
    if (solution.theta > kMaxTheta || solution.theta < kMinTheta) {
      std::cout << tracker->GetName() << ", bad theta: " << solution.theta * 180 / kPi
                << " degrees!";
    }
    Pose T_joint_device = tracker->GetBindingPose();
    T_joint_device.SetRotation(solution.M);
    tracker->SetBindingPose(T_joint_device);
    std::cout << "tracker: " << tracker->GetName() << ", binding:\n"
              << T_joint_device.GetMatrix() << "\n";
    ++calibrated_count;
  }
  // The solve runs from now on either way; a user who calibrated nothing must not be told it
  // worked.
  if (calibrated_count > 0) {
    std::cout << "Calibrate Success!\n";
  } else if (!recorded) {
    std::cout << "Calibrate: no tracker was calibrated: no body tracker has both a T-pose and an "
                 "S-pose record\n";
  } else {
    std::cout << "Calibrate: no tracker was calibrated: no body tracker with both records gives "
                 "a mounting rotation\n";
  }
  calibrated_ = true;
  return true;
}

}  // namespace tallowin
