// The ten-sensor reader on any pair of files: the first two bytes (little-endian) give the
// length of the quaternion file, the rest of the input is the acceleration file. Every line it
// keeps has ten samples at the running-sum time of its index, with values from the files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/memory_file.h"
#include "recorded/tnt_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static tallowin::fuzz::MemoryFile quaternion_file;
  static tallowin::fuzz::MemoryFile acceleration_file;
  const std::size_t rest = size - 2;
  const std::size_t quaternion_size = std::min<std::size_t>(data[0] | data[1] << 8, rest);
  quaternion_file.Write(data + 2, quaternion_size);
  acceleration_file.Write(data + 2 + quaternion_size, rest - quaternion_size);

  std::vector<tallowin::TntLine> lines(1);  // replaced by the reader
  if (!tallowin::ReadTntData(quaternion_file.path(), acceleration_file.path(), lines)) {
    std::abort();
  }
  double t = 0.0;
  for (const tallowin::TntLine& line : lines) {
    if (line.size() != static_cast<std::size_t>(tallowin::kTntSensorCount)) std::abort();
    for (const tallowin::TntSample& sample : line) {
      if (sample.t != t || !sample.q.coeffs().allFinite() || !sample.acc.allFinite()) {
        std::abort();
      }
    }
    t += 0.02;
  }
  return 0;
}
