// A studio session on a real server: the input is a script of operations, decoded one after
// the other until the input runs out, then one last frame. Every frame's outgoing message must
// hold finite positions and unit quaternions, whatever the trackers sent.
//
// Script, one operation per step (first byte modulo 6):
//   0 datagram: a length byte (modulo 36), then that many bytes of the datagram
//   1 HMD pose: 7 little-endian floats, quaternion w x y z and position x y z in metres; the
//     VR runtime only reports sound poses, so an unusable one is skipped
//   2 "Set T-Pose"   3 "Set S-Pose"   4 "Calibrate"   5 one frame

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/studio_under_fuzz.h"

namespace {

constexpr std::size_t kHmdPoseBytes = 7 * sizeof(float);
constexpr std::size_t kLongestDatagram = 36;  // the packet is 35 bytes; later bytes are ignored
constexpr double kRoomSize_m = 10.0;

// The next bytes of the script; missing ones read as zero.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  void Bytes(std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Byte();
  }
  float Float() {
    std::uint8_t bytes[sizeof(float)];
    Bytes(bytes, sizeof(bytes));
    float value;
    std::memcpy(&value, bytes, sizeof(value));  // the fuzzing hosts are little-endian
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void HmdPose(Script& script, tallowin::fuzz::StudioUnderFuzz& studio) {
  float values[kHmdPoseBytes / sizeof(float)];
  for (float& value : values) value = script.Float();
  const Eigen::Quaterniond q_W_hmd(values[0], values[1], values[2], values[3]);
  const Eigen::Vector3d p_W_hmd(values[4], values[5], values[6]);
  const double norm = q_W_hmd.norm();
  if (!std::isfinite(norm) || norm < 1e-3 || !p_W_hmd.allFinite() ||
      p_W_hmd.cwiseAbs().maxCoeff() > kRoomSize_m) {
    return;
  }
  studio.HmdPose(q_W_hmd, p_W_hmd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tallowin::fuzz::StudioUnderFuzz& studio = tallowin::fuzz::StudioUnderFuzz::Get();
  studio.Reset();
  Script script(data, size);
  while (!script.Done()) {
    switch (script.Byte() % 6) {
      case 0: {
        std::uint8_t datagram[kLongestDatagram];
        const std::size_t length = script.Byte() % kLongestDatagram;
        script.Bytes(datagram, length);
        studio.Datagram(datagram, length);
        break;
      }
      case 1:
        HmdPose(script, studio);
        break;
      case 2:
        studio.SetTPose();
        break;
      case 3:
        studio.SetSPose();
        break;
      case 4:
        studio.Calibrate();
        break;
      default:
        studio.Frame();
        break;
    }
  }
  studio.Frame();
  return 0;
}
