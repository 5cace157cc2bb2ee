/*
 * Reads kernel figures for the load test from /proc: one process's resident memory, and the summed
 * drop counters of the UDP sockets on given ports. Each returns nothing rather than a guess when
 * its file cannot be read or the figure is not found.
 */
#include "load/process_stats.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tallowin::load {

std::optional<long> ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmRSS:   5120 kB" yields 5120: the prefix is cut, and the stream skips the
    // spaces and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long kib = 0;
      if (fields >> kib) return kib;
    }
  }
  return std::nullopt;
}

// Lines of /proc/net/udp: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when
// retrnsmt uid timeout inode ref pointer drops", addresses as HEXIP:HEXPORT.
std::optional<std::uint64_t> UdpDrops(const std::vector<std::uint16_t>& ports) {
  std::ifstream table("/proc/net/udp");
  if (!table) return std::nullopt;
  std::string line;
  std::getline(table, line);  // header
  std::uint64_t drops = 0;
  std::size_t sockets = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, ref,
        pointer;
    std::uint64_t line_drops = 0;
    // Lines with fewer than thirteen readable fields are skipped and not counted.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode >> ref >> pointer >> line_drops)) {
      continue;
    }
    const std::size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The port after the colon is hexadecimal, so "0100007F:7546" gives 30022.
    const auto port =
        static_cast<std::uint16_t>(std::strtoul(local.c_str() + colon + 1, nullptr, 16));
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) {
      drops += line_drops;
      ++sockets;
    }
  }
  if (sockets < ports.size()) return std::nullopt;  // not every port is bound here
  return drops;
}

}  // namespace tallowin::load
