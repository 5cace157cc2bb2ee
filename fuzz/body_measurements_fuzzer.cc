// The body-measurement reader on any bytes: all or nothing, so a refused file leaves the record
// exactly as it was, and an accepted one fills it from numbers.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "body/body_config.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallowin::fuzz::MemoryFile file;
  file.Write(data, size);

  // A record that no file holds, to see whether a refused load touched it.
  tallowin::SimpleParams params;
  params.toeLength = -123.25f;
  const tallowin::SimpleParams before = params;
  if (!tallowin::LoadSimpleParams(file.path(), &params)) {
    if (std::memcmp(&params, &before, sizeof(params)) != 0) std::abort();
  }
  return 0;
}
