// The joint-frames reader on any bytes (the first byte chooses the joint count, -1 to 4): one
// time and one frame of joint-count records per line it keeps, every value from the file.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/memory_file.h"
#include "recorded/joint_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static tallowin::fuzz::MemoryFile file;
  const int joint_count = data[0] % 6 - 1;
  file.Write(data + 1, size - 1);

  std::vector<double> times(2, 1.0);  // replaced by the reader
  std::vector<tallowin::JointFrame> frames(1);
  tallowin::ReadJointFrames(file.path(), joint_count, times, frames);
  if (times.size() != frames.size()) std::abort();
  const std::size_t records = joint_count > 0 ? static_cast<std::size_t>(joint_count) : 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!std::isfinite(times[i]) || frames[i].size() != records) std::abort();
    for (const tallowin::JointRecord& record : frames[i]) {
      if (!record.allFinite()) std::abort();
    }
  }
  return 0;
}
