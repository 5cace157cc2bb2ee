// The tracker packet handler of a real studio on any datagram, as a receive thread hands it
// over: the bytes at the start of the zero-filled 1024-byte receive buffer.

#include <cstddef>
#include <cstdint>

#include "fuzz/studio_under_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tallowin::fuzz::StudioUnderFuzz& studio = tallowin::fuzz::StudioUnderFuzz::Get();
  studio.Datagram(data, size);
  return 0;
}
