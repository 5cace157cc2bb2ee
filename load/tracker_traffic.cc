/*
 * Generates the load test's tracker traffic: eight threads, one per tracker, each sending UDP
 * datagrams at a fixed rate to its own loopback port until a shared end time. Each thread owns one
 * Sender slot and writes only its own counts. Wait reads those counts only after joining every
 * thread, so they need no lock, and the destructor calls Wait as well. TrackerPacket lays out a
 * well-formed datagram, and Malformed derives broken variants from it.
 */
#include "load/tracker_traffic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tallowin::load {
namespace {

constexpr int kSenders = 8;
constexpr std::uint8_t kFirstId = 3;
constexpr std::size_t kOverlongDatagram = 1500;  // beyond the studio's 1024-byte buffer

void PutUint32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // Writes the low byte first, so the layout is little-endian whatever the host's byte order:
  // 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutFloat(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutUint32(bytes, at, bits);
}

std::vector<std::uint8_t> Malformed(std::uint8_t id, std::uint32_t stamp, std::uint64_t which) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The malformed datagrams of one sender cycle through nine variants, the last of which is an
  // empty datagram.
  switch (which % 9) {
    case 0:
      return TrackerPacket(id, stamp, nan, 0.0f, 0.0f, 0.0f);
    case 1:
      return TrackerPacket(id, stamp, 1.0f, inf, 0.0f, 0.0f);
    case 2:
      return TrackerPacket(42, stamp, 1.0f, 0.0f, 0.0f, 0.0f);
    case 3: {
      std::vector<std::uint8_t> packet = TrackerPacket(id, stamp, 1.0f, 0.0f, 0.0f, 0.0f);
      packet[0] = 'X';
      return packet;
    }
    case 4:
      return {'Q', id};
    case 5:
      return TrackerPacket(id, stamp, 0.0f, 1.18e-38f, 0.0f, 0.0f);
    case 6:
      return TrackerPacket(id, stamp, 1e30f, 0.0f, 0.0f, 0.0f);
    case 7: {
      std::vector<std::uint8_t> packet = TrackerPacket(id, stamp, 1.0f, 0.0f, 0.0f, 0.0f);
      packet.resize(kOverlongDatagram, 0x51);
      return packet;
    }
    default:
      return {};
  }
}

}  // namespace

std::vector<std::uint8_t> TrackerPacket(std::uint8_t id, std::uint32_t stamp, float w, float x,
                                        float y, float z) {
  // A 35-byte datagram: 'Q', the id, the stamp at 2..5, w x y z at 6..21, three more floats at
  // 22..33 and a final byte at 34.
  std::vector<std::uint8_t> bytes(35, 0);
  bytes[0] = 'Q';
  bytes[1] = id;
  PutUint32(bytes, 2, stamp);
  PutFloat(bytes, 6, w);
  PutFloat(bytes, 10, x);
  PutFloat(bytes, 14, y);
  PutFloat(bytes, 18, z);
  PutFloat(bytes, 22, 1.0f);   // status value
  PutFloat(bytes, 26, 87.0f);  // battery
  PutFloat(bytes, 30, 36.5f);  // temperature
  bytes[34] = 1;
  return bytes;
}

TrackerTraffic::TrackerTraffic(const TrafficOptions& options)
    : options_(options), senders_(kSenders) {
  const auto end = std::chrono::steady_clock::now() + options_.duration;
  for (int i = 0; i < kSenders; ++i) {
    senders_[i].thread = std::thread(&TrackerTraffic::Send, this, i, end);
  }
}

TrackerTraffic::~TrackerTraffic() { Wait(); }

TrafficCounts TrackerTraffic::Wait() {
  TrafficCounts total;
  for (Sender& sender : senders_) {
    if (sender.thread.joinable()) sender.thread.join();
    total.valid += sender.counts.valid;
    total.malformed += sender.counts.malformed;
    total.send_failures += sender.counts.send_failures;
  }
  return total;
}

// Paced by absolute times, so that a late wake-up is caught up rather than lost.
void TrackerTraffic::Send(int index, std::chrono::steady_clock::time_point end) {
  TrafficCounts& counts = senders_[index].counts;
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) {
    ++counts.send_failures;
    return;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(options_.first_port + index));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::uint8_t id = static_cast<std::uint8_t>(kFirstId + index);
  // packets_per_second must be positive; at 1000 a second the period is 1,000,000 ns.
  const auto period = std::chrono::nanoseconds(1000000000LL / options_.packets_per_second);

  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t n = 1; next < end; ++n, next += period) {
    std::this_thread::sleep_until(next);
    const std::uint32_t stamp = static_cast<std::uint32_t>(n);
    // With malformed_every 10, datagrams 10, 20 and 30 are malformed, and n / 10 picks variants 1,
    // 2 and 3 in turn; datagram 90 wraps around to variant 0.
    const bool malformed = options_.malformed_every > 0 &&
                           n % static_cast<std::uint64_t>(options_.malformed_every) == 0;
    std::vector<std::uint8_t> datagram;
    if (malformed) {
      datagram = Malformed(id, stamp, n / static_cast<std::uint64_t>(options_.malformed_every));
    } else {
      // A slow turn (one radian a second at 1 kHz) about a tilted axis, as a worn tracker moves.
      const double half_angle_rad = 0.0005 * static_cast<double>(n);
      // cos(h) and three components of sin(h)/√3 have a squared sum of cos² + sin² = 1, so each
      // valid quaternion is a unit one; at n = 1000 the half angle is 0.5 rad.
      const double s = std::sin(half_angle_rad) / std::sqrt(3.0);
      datagram = TrackerPacket(id, stamp, static_cast<float>(std::cos(half_angle_rad)),
                               static_cast<float>(s), static_cast<float>(s), static_cast<float>(s));
    }
    const ssize_t sent = sendto(fd, datagram.data(), datagram.size(), 0,
                                reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    // A short or failed send counts as a failure, never as sent.
    if (sent != static_cast<ssize_t>(datagram.size())) {
      ++counts.send_failures;
    } else if (malformed) {
      ++counts.malformed;
    } else {
      ++counts.valid;
    }
  }
  close(fd);
}

}  // namespace tallowin::load
