#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallowin::load {

// Resident memory of a running process in KiB (VmRSS), nothing when it cannot be read.
std::optional<long> ResidentKiB(pid_t pid);

// Datagrams the kernel dropped on the IPv4 UDP sockets bound to `ports` in this network
// namespace (the "drops" column of /proc/net/udp, summed); nothing when it cannot be read or a
// port has no socket.
std::optional<std::uint64_t> UdpDrops(const std::vector<std::uint16_t>& ports);

}  // namespace tallowin::load
