#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "app/tracker_server.h"
#include "recorded/quoted_text.h"

namespace tallowin {
namespace {

// Tracker packet layout: 35 bytes, little-endian, no padding. The quaternion travels as w, x, y,
// z.
constexpr std::uint8_t kOrientationPacketKind = 'Q';
constexpr int kIdOffset = 1;
constexpr int kStampOffset = 2;
constexpr int kWOffset = 6;
constexpr int kXOffset = 10;
constexpr int kYOffset = 14;
constexpr int kZOffset = 18;
constexpr int kStatusValueOffset = 22;
constexpr int kBatteryOffset = 26;
constexpr int kTemperatureOffset = 30;
constexpr int kStatusFlagOffset = 34;

// Byte by byte, so neither the host's byte order nor the buffer's alignment matters.
std::uint32_t ReadUint32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

float ReadFloat32(const std::uint8_t* bytes) {
  const std::uint32_t bits = ReadUint32(bytes);
  float value;
  static_assert(sizeof(value) == sizeof(bits), "IEEE 754 single precision");
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

void TrackerServer::HandleUdpMessage(std::uint8_t* buffer) {
  if (buffer[0] == kOrientationPacketKind) ParseTrackerPacket(buffer);
}

// The buffer was zero-filled before the receive, so a short datagram reads as zero-padded.
void TrackerServer::ParseTrackerPacket(const std::uint8_t* buffer) {
  const std::uint8_t id = buffer[kIdOffset];
  const auto tracker = trackers_.find(id);
  if (tracker == trackers_.end()) {
    // The id goes out as its byte, but a control byte is written as \xNN: a datagram must not
    // move the cursor or clear the screen of the console it is reported on.
    console_->Report(
        "unrecognized tracker id",
        "unrecognized tracker id: " + QuotedInput(std::string(1, static_cast<char>(id))) + "\n");
    return;
  }

  const float w = ReadFloat32(buffer + kWOffset);
  const float x = ReadFloat32(buffer + kXOffset);
  const float y = ReadFloat32(buffer + kYOffset);
  const float z = ReadFloat32(buffer + kZOffset);
  if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    // A NaN or an infinity would spread through the solve into every joint and the outgoing
    // message; the whole packet, status included, is dropped.
    console_->Report("tracker packet dropped: non-finite quaternion",
                     "tracker packet dropped: non-finite quaternion for tracker id " +
                         std::to_string(id) + "\n");
    return;
  }

  TrackerOrientationSample sample;
  sample.time = static_cast<double>(ReadUint32(buffer + kStampOffset));
  sample.orientation = Eigen::Quaterniond(w, x, y, z);  // Eigen's constructor takes w first
  tracker->second->PushOrientation(sample);

  TrackerStatus status;
  status.status_value = ReadFloat32(buffer + kStatusValueOffset);
  status.battery = ReadFloat32(buffer + kBatteryOffset);
  status.temperature = ReadFloat32(buffer + kTemperatureOffset);
  status.status_flag = buffer[kStatusFlagOffset] != 0;
  tracker->second->SetStatus(status);
}

}  // namespace tallowin
