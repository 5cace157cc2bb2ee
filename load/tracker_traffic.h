#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace tallowin::load {

// Parameters of the tracker traffic: one sender per body tracker port, each sending that
// tracker's packets at a steady rate, with malformed datagrams mixed in.
struct TrafficOptions {
  int packets_per_second = 1000;  // per sender
  // Every n-th datagram of a sender is malformed (cycling through the kinds of bad input); 0:
  // none.
  int malformed_every = 10;
  std::chrono::milliseconds duration{3000};
  std::uint16_t first_port = 30013;  // senders on first_port ... first_port + 7, ids 3 to 10
};

// What the senders did.
struct TrafficCounts {
  std::uint64_t valid = 0;
  std::uint64_t malformed = 0;
  std::uint64_t send_failures = 0;
};

// Eight sender threads on loopback, started by the constructor and ended by Wait() (or the
// destructor) once the duration is over. Valid packets carry a unit quaternion turning slowly
// about a tilted axis. Malformed ones cycle through: a NaN quaternion, an infinite one, an id
// no tracker has, a kind other than 'Q', a two-byte 'Q' (a zero quaternion), a tiny finite
// quaternion, a huge finite one, a datagram longer than the receive buffer, an empty datagram.
//
// Threads: the owner's thread constructs, calls Wait() and destroys; each sender thread owns
// its socket and writes only its own counters.
class TrackerTraffic {
 public:
  explicit TrackerTraffic(const TrafficOptions& options);
  ~TrackerTraffic();
  TrackerTraffic(const TrackerTraffic&) = delete;
  TrackerTraffic& operator=(const TrackerTraffic&) = delete;

  // Joins the senders (they end at the end of the duration) and sums their counts.
  TrafficCounts Wait();

 private:
  struct Sender {
    std::thread thread;
    TrafficCounts counts;
  };
  void Send(int index, std::chrono::steady_clock::time_point end);

  TrafficOptions options_;
  std::vector<Sender> senders_;
};

// The 35-byte tracker packet: 'Q', id, stamp, quaternion w x y z, status, battery,
// temperature, flag (little-endian).
std::vector<std::uint8_t> TrackerPacket(std::uint8_t id, std::uint32_t stamp, float w, float x,
                                        float y, float z);

}  // namespace tallowin::load
