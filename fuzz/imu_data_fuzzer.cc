// The IMU recording reader on any bytes (the first byte chooses the separated form): it reads
// the file to its end or to the line it refuses, and keeps only numbers that were in the file.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/memory_file.h"
#include "recorded/imu_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static tallowin::fuzz::MemoryFile file;
  const bool separated = (data[0] & 1) != 0;
  file.Write(data + 1, size - 1);

  std::vector<tallowin::ImuSample> samples(3);  // replaced by the reader
  if (!tallowin::ReadImuData(file.path(), samples, 0.001, 9.81, separated)) std::abort();
  for (const tallowin::ImuSample& sample : samples) {
    if (!std::isfinite(sample.t) || !sample.gyro.allFinite() || !sample.accel.allFinite()) {
      std::abort();
    }
  }
  return 0;
}
