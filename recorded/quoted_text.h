#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallowin {

// The most bytes of outside input that a message shows.
inline constexpr std::size_t kQuotedMostBytes = 80;

// Outside input as a message may show it: its first `most_bytes` bytes (moved back to the start
// of a UTF-8 sequence rather than splitting one), then "..." when anything was cut, with every
// control byte (below 0x20, and 0x7f) written as \xNN so that a terminal never acts on it. Other
// bytes are kept as they are. A message built from it is never longer than the limit allows,
// however long the input.
std::string QuotedInput(std::string_view text, std::size_t most_bytes = kQuotedMostBytes);

}  // namespace tallowin
