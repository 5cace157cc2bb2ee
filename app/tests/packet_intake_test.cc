/*
 * Feeds hand-built tracker datagrams into the server's message handler, and once through a real
 * receive thread, then checks each tracker's newest orientation sample and status. Encode lays
 * PacketFields out in the 35-byte little-endian wire form. IntakeCases pairs each datagram with
 * the tracker it should change, that tracker's sample time, its quaternion in x, y, z, w order,
 * its status and the console output it should produce. All cases run in order on one server, so
 * each case's starting snapshot already holds what earlier cases stored.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/server_fixture.h"
#include "app/tests/test_access.h"
#include "app/tests/udp_helpers.h"

namespace tallowin {
namespace {

using ::testing::HasSubstr;
using testing::ServerTest;

// Defaults are kind 'Q', id 3, the identity quaternion and zero status, so a case sets only the
// fields it tests.
struct PacketFields {
  std::uint8_t kind = 'Q';
  std::uint8_t id = 3;
  std::uint32_t stamp = 0;
  std::array<float, 4> wxyz{1.0f, 0.0f, 0.0f, 0.0f};
  float status_value = 0.0f;
  float battery = 0.0f;
  float temperature = 0.0f;
  std::uint8_t status_flag = 0;
};

void PutUint32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  // Writes the lowest byte first whatever the host's order: 0x01020304 at offset 2 puts 04 03 02
  // 01 into bytes 2 to 5.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutFloat(std::vector<std::uint8_t>& bytes, std::size_t offset, float value) {
  std::uint32_t bits;
  // memcpy carries the float's exact bit pattern, so NaN and infinity reach the wire unchanged.
  std::memcpy(&bits, &value, sizeof(bits));
  PutUint32(bytes, offset, bits);
}

// The 35-byte wire form: kind, id, stamp, w, x, y, z, three status floats, flag; little-endian.
std::vector<std::uint8_t> Encode(const PacketFields& p) {
  std::vector<std::uint8_t> bytes(35, 0);
  bytes[0] = p.kind;
  bytes[1] = p.id;
  PutUint32(bytes, 2, p.stamp);
  // w, x, y and z land at offsets 6, 10, 14 and 18; the status floats follow at 22, 26 and 30, and
  // the flag at 34 ends the 35 bytes.
  for (int i = 0; i < 4; ++i) PutFloat(bytes, 6 + 4 * i, p.wxyz[i]);
  PutFloat(bytes, 22, p.status_value);
  PutFloat(bytes, 26, p.battery);
  PutFloat(bytes, 30, p.temperature);
  bytes[34] = p.status_flag;
  return bytes;
}

// What a tracker shows of the packets it got: its newest orientation sample and its status.
struct Seen {
  std::optional<TrackerOrientationSample> sample;
  TrackerStatus status;
};

bool operator==(const Seen& a, const Seen& b) {
  // Compares exactly, without tolerance; two trackers that never received a sample count as equal.
  const bool same_sample =
      a.sample.has_value() == b.sample.has_value() &&
      (!a.sample || (a.sample->time == b.sample->time &&
                     a.sample->orientation.coeffs() == b.sample->orientation.coeffs()));
  return same_sample && a.status.status_value == b.status.status_value &&
         a.status.battery == b.status.battery && a.status.temperature == b.status.temperature &&
         a.status.status_flag == b.status.status_flag;
}

std::map<int, Seen> SeenByTrackers(TrackerServer& server) {
  std::map<int, Seen> seen;
  for (auto& [id, tracker] : TrackerServerTestAccess::trackers(server)) {
    TrackerOrientationSample sample;
    // A tracker without a sample keeps an empty optional, so "never received" differs from a
    // received all-zero sample.
    if (tracker->GetLatestOrientation(sample)) seen[id].sample = sample;
    seen[id].status = tracker->GetStatus();
  }
  return seen;
}

struct IntakeCase {
  std::string name;
  std::vector<std::uint8_t> datagram;
  int expected_tracker;  // -1: no tracker changes
  double time;
  std::array<double, 4> xyzw;
  TrackerStatus status;
  std::string error_output;  // exact, unless `error_contains` is set
  bool error_contains = false;
};

std::vector<IntakeCase> IntakeCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<IntakeCase> cases;

  // Distinct w, x, y, z so that a swapped component shows.
  PacketFields full{'Q', 3, 1000, {0.5f, -0.25f, 0.125f, 0.8125f}, 0.5f, 87.9f, 36.6f, 1};
  // Expected coefficients follow Eigen's x, y, z, w order, so the wire's leading w of 0.5 comes
  // last; the flag byte 1 reads as true.
  cases.push_back({"full packet",
                   Encode(full),
                   3,
                   1000.0,
                   {-0.25, 0.125, 0.8125, 0.5},
                   {0.5f, 87.9f, 36.6f, true},
                   ""});

  std::vector<std::uint8_t> trailing = Encode({'Q', 10, 2000, {0.25f, 0.5f, -0.75f, 1.0f}});
  // Four extra bytes beyond the 35 must leave the result as if they were absent.
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  cases.push_back(
      {"bytes after the packet ignored", trailing, 10, 2000.0, {0.5, -0.75, 1.0, 0.25}, {}, ""});

  PacketFields lower = full;
  lower.kind = 'q';
  lower.stamp = 3000;
  cases.push_back({"other kind ignored", Encode(lower), -1, 0, {}, {}, ""});

  PacketFields unknown = full;
  unknown.id = 11;
  // Id 11 is not printable, so the message shows it escaped as \x0b; id 'A' below shows as the
  // letter.
  cases.push_back(
      {"unknown id", Encode(unknown), -1, 0, {}, {}, "unrecognized tracker id: \\x0b\n"});
  unknown.id = 'A';
  cases.push_back(
      {"printable unknown id", Encode(unknown), -1, 0, {}, {}, "unrecognized tracker id: A\n"});

  for (std::uint8_t id : {0, 1, 2}) {
    PacketFields low_id{'Q', id, 100u + id, {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 50.0f, 20.0f, 0};
    cases.push_back({"id " + std::to_string(id) + " accepted",
                     Encode(low_id),
                     id,
                     100.0 + id,
                     {1.0, 0.0, 0.0, 0.0},
                     {0.0f, 50.0f, 20.0f, false},
                     ""});
  }

  // The id inside the packet selects the tracker, whatever port brought it.
  PacketFields five{'Q', 5, 4000, {0.0f, 0.0f, 1.0f, 0.0f}};
  cases.push_back(
      {"id 5 updates tracker 5", Encode(five), 5, 4000.0, {0.0, 1.0, 0.0, 0.0}, {}, ""});

  // Only two bytes are copied into the zero-filled buffer, so the stamp, quaternion and status
  // read as zero.
  cases.push_back({"two-byte packet reads as zero-padded", {'Q', 4}, 4, 0.0, {0, 0, 0, 0}, {}, ""});

  PacketFields max_stamp{'Q', 6, 4294967295u, {1.0f, 0.0f, 0.0f, 0.0f}};
  // The stamp 4294967295 must arrive as that positive time and not as -1.
  cases.push_back(
      {"stamp stays unsigned", Encode(max_stamp), 6, 4294967295.0, {0, 0, 0, 1}, {}, ""});

  PacketFields not_a_number{'Q', 7, 5000, {1.0f, nan, 0.0f, 0.0f}, 0.0f, 90.0f, 30.0f, 1};
  // Only the substring "non-finite" is required, and no tracker may change.
  cases.push_back(
      {"NaN quaternion dropped whole", Encode(not_a_number), -1, 0, {}, {}, "non-finite", true});
  PacketFields infinite{'Q', 7, 5001, {inf, 0.0f, 0.0f, 0.0f}, 0.0f, 90.0f, 30.0f, 1};
  cases.push_back(
      {"infinite quaternion dropped whole", Encode(infinite), -1, 0, {}, {}, "non-finite", true});
  return cases;
}

TEST_F(ServerTest, PacketIntakeStoresWhatEachPacketCarries) {
  // Every case's message in full: no repeat limit.
  TrackerServerSeams seams;
  seams.console.repeat_interval = std::chrono::milliseconds(0);
  MakeServer(std::move(seams));
  for (const IntakeCase& c : IntakeCases()) {
    SCOPED_TRACE(c.name);
    // Snapshot of every tracker before the case; the entry for the expected tracker is then
    // replaced, so a packet that touches any other tracker fails the comparison.
    std::map<int, Seen> expected = SeenByTrackers(*server_);
    if (c.expected_tracker >= 0) {
      TrackerOrientationSample sample;
      sample.time = c.time;
      sample.orientation.coeffs() << c.xyzw[0], c.xyzw[1], c.xyzw[2], c.xyzw[3];
      expected[c.expected_tracker] = Seen{sample, c.status};
    }

    // The subscriber hands over its zero-filled 1024-byte buffer holding the datagram.
    std::vector<std::uint8_t> buffer(1024, 0);
    // The handler gets only a pointer and no length, so the zero bytes after the datagram act as
    // its padding.
    std::copy(c.datagram.begin(), c.datagram.end(), buffer.begin());
    ::testing::internal::CaptureStderr();
    server_->HandleUdpMessage(buffer.data());
    // Flushing before reading the capture makes sure that buffered console lines fall inside it.
    TrackerServerTestAccess::FlushConsole(*server_);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    if (c.error_contains) {
      EXPECT_THAT(errors, HasSubstr(c.error_output));
    } else {
      EXPECT_EQ(errors, c.error_output);
    }
    const std::map<int, Seen> seen = SeenByTrackers(*server_);
    for (const auto& [id, want] : expected) {
      // Every tracker is compared, not just the expected one.
      EXPECT_TRUE(seen.at(id) == want) << "tracker " << id;
    }
    if (c.expected_tracker >= 0) {
      // A stored packet must also mark its tracker active.
      EXPECT_TRUE(TrackerServerTestAccess::trackers(*server_).at(c.expected_tracker)->IsActive());
    }
  }
}

// One real datagram through the receive thread of port 30013 reaches the tracker it names.
TEST_F(ServerTest, DatagramOnWaistPortReachesTrackerNamedInside) {
  MakeServer();
  // Starting the subscribers launches their receive threads, so the datagram travels over the
  // socket.
  for (auto& subscriber : TrackerServerTestAccess::subscribers(*server_)) subscriber->Start();

  // Sent to the waist's port 30013 while naming tracker 5 inside.
  testing::SendDatagram(30013, Encode({'Q', 5, 777, {0.0f, 0.0f, 0.0f, 1.0f}}));

  std::shared_ptr<Tracker> waist = TrackerServerTestAccess::trackers(*server_).at(3);
  std::shared_ptr<Tracker> right_leg = TrackerServerTestAccess::trackers(*server_).at(5);
  TrackerOrientationSample sample;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms for up to ten seconds; if no sample arrives, the checks below fail on the
  // default sample.
  while (!right_leg->GetLatestOrientation(sample) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(sample.time, 777.0);
  EXPECT_EQ(sample.orientation.z(), 1.0);
  // The tracker that owns the port gets nothing.
  EXPECT_FALSE(waist->GetLatestOrientation(sample));
}

}  // namespace
}  // namespace tallowin
