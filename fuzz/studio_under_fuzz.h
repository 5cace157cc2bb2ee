#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/udp_helpers.h"
#include "app/tracker_server.h"
#include "geometry/pose.h"

namespace tallowin::fuzz {

// One real TrackerServer with its window, built as the program builds it from the run folder
// that is the working directory, and driven by the fuzzing thread in place of its receive
// threads and its window loop (neither is started). Needs a display and the studio's ports:
// scripts/fuzz.sh runs the targets under Xvfb in a private network namespace.
//
// Fuzzing thread only. Reset() brings the state that a session can change back to what the
// constructor left, so that each input starts from the same studio and a crash reproduces from
// its input alone.
class StudioUnderFuzz {
 public:
  // Built on first use; aborts when the studio cannot be built.
  static StudioUnderFuzz& Get();

  // What a receive thread does with a datagram: the bytes at the start of the zero-filled
  // receive buffer, handed to the packet handler. Empty and over-long datagrams never reach the
  // handler (the subscriber drops them).
  void Datagram(const std::uint8_t* bytes, std::size_t size);
  // What the VR thread does with an HMD pose (already in world axes).
  void HmdPose(const Eigen::Quaterniond& R_W_hmd, const Eigen::Vector3d& p_W_hmd);
  void SetTPose();
  void SetSPose();
  void Calibrate();
  // One frame of the window loop without the drawing: the whole per-frame callback inside an
  // ImGui frame, then the outgoing message, which must hold finite positions and unit
  // quaternions (traps otherwise, printing the message).
  void Frame();

  void Reset();

 private:
  StudioUnderFuzz();

  std::unique_ptr<testing::BoundUdpPort> message_port_;  // takes the outgoing messages
  std::unique_ptr<TrackerServer> server_;
  std::map<int, Pose> mounting_offsets_;
  std::map<std::string, std::pair<Pose, Pose>> joint_poses_;  // local, global
};

}  // namespace tallowin::fuzz
