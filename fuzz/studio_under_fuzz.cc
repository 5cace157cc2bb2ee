#include "fuzz/studio_under_fuzz.h"

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/tests/test_access.h"
#include "body/body_config.h"
#include "load/message_check.h"

namespace tallowin::fuzz {
namespace {

using Access = TrackerServerTestAccess;

constexpr std::uint16_t kMessagePort = 30030;
constexpr std::size_t kReceiveBufferSize = 1024;

[[noreturn]] void Trap(const std::string& why, const std::string& message) {
  std::cerr << "fuzz: outgoing message holds " << why << ": " << message << std::endl;
  std::abort();
}

}  // namespace

StudioUnderFuzz& StudioUnderFuzz::Get() {
  static StudioUnderFuzz* studio = new StudioUnderFuzz();  // lives until the process ends
  return *studio;
}

StudioUnderFuzz::StudioUnderFuzz() {
  message_port_ = std::make_unique<testing::BoundUdpPort>(kMessagePort);
  if (!message_port_->bound()) {
    std::cerr << "fuzz: port " << kMessagePort << " is taken; run in a private network namespace"
              << std::endl;
    std::abort();
  }
  nlohmann::json config;
  if (!LoadSkeletonConfig("./default_human_joints.json", SimpleParams{}, config)) {
    std::cerr << "fuzz: run from a copy of the run folder" << std::endl;
    std::abort();
  }
  server_ = std::make_unique<TrackerServer>(config);
  // One drawn frame sets up what later frames of our own rely on: the font atlas, the display
  // size and the frame time of the ImGui context.
  server_->viewer().Show(1);
  message_port_->Drain();

  for (const auto& [id, tracker] : Access::trackers(*server_)) {
    mounting_offsets_[id] = tracker->GetBindingPose();
  }
  for (const auto& [name, joint] : Access::skeleton(*server_)->joints) {
    joint_poses_[name] = {joint->local_pose, joint->global_pose};
  }
}

void StudioUnderFuzz::Datagram(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > kReceiveBufferSize) return;
  std::vector<std::uint8_t> buffer(kReceiveBufferSize, 0);
  std::copy(bytes, bytes + size, buffer.begin());
  server_->HandleUdpMessage(buffer.data());
}

void StudioUnderFuzz::HmdPose(const Eigen::Quaterniond& R_W_hmd, const Eigen::Vector3d& p_W_hmd) {
  TrackerPoseSample sample;
  sample.time = GetSteadyTime();
  sample.rotation = R_W_hmd.normalized().toRotationMatrix();
  sample.position = p_W_hmd;
  Access::trackers(*server_).at(0)->PushPose(sample);
}

void StudioUnderFuzz::SetTPose() { server_->SetTPose(); }
void StudioUnderFuzz::SetSPose() { server_->SetSPose(); }
void StudioUnderFuzz::Calibrate() { server_->Calibrate(); }

void StudioUnderFuzz::Frame() {
  ImGui::NewFrame();
  server_->UpdateFrame();
  ImGui::EndFrame();
  // Loopback delivers before the send returns; the wait only guards against a lost message.
  const std::optional<std::string> message = message_port_->Receive(std::chrono::seconds(1));
  if (!message) Trap("nothing: no message was sent", "");
  const std::string fault = load::MessageFault(*message);
  if (!fault.empty()) Trap(fault, *message);
}

void StudioUnderFuzz::Reset() {
  // Fresh trackers: empty queues, inactive, no rate or status. No receive thread runs, so the
  // map may change under the fuzzing thread alone.
  for (auto& [id, tracker] : Access::trackers(*server_)) {
    auto fresh = std::make_shared<Tracker>(tracker->GetName(), 0);
    fresh->SetBindingJoint(tracker->GetBindingJoint());
    fresh->SetBindingPose(mounting_offsets_.at(id));
    tracker = std::move(fresh);
  }
  for (const auto& [name, joint] : Access::skeleton(*server_)->joints) {
    joint->local_pose = joint_poses_.at(name).first;
    joint->global_pose = joint_poses_.at(name).second;
  }
  Access::t_pose_quats(*server_).clear();
  Access::s_pose_quats(*server_).clear();
  Access::t_pose_set(*server_) = false;
  Access::s_pose_set(*server_) = false;
  Access::calibrated(*server_) = false;
  Access::R_W_body(*server_).setIdentity();
  Access::t_pose_requested(*server_) = false;
  Access::virtual_hip_offset(*server_) = 0.0f;
  Access::virtual_ankle_offset(*server_) = 0.0f;
  message_port_->Drain();
}

}  // namespace tallowin::fuzz
