#pragma once

#include <cstdint>

namespace tallowin {

// Seconds from `stamp_ns` to `now_ns` (steady-clock nanoseconds), truncated to whole
// microseconds, as the controller-hold timer of the VR thread measures them.
double ElapsedSeconds(std::int64_t stamp_ns, std::int64_t now_ns);

}  // namespace tallowin
