#pragma once

#include <string>
#include <vector>

#include "recorded/tnt_sample.h"

namespace tallowin {

// The ten sensors of the recording, in sensor order, at one time.
using TntLine = std::vector<TntSample>;

inline constexpr int kTntSensorCount = 10;
// Neither file carries times: data line k is at the running sum of k steps of this size.
inline constexpr double kTntStep_s = 0.02;

// Reads a ten-sensor recording from its two files in step: the quaternion file (three header
// lines, then per line ten quaternions w x y z) and the acceleration file (two header lines, then
// per line ten accelerations x y z), numbers divided by blanks. Reading stops at the end of either
// file or at the first empty line of either. Data line k gets the time 0.0 + 0.02 + ... (k
// additions), and each quaternion is stored x, y, z, w.
//
// Replaces `lines`. False when either file cannot be opened ("failed to open TNT quaternion
// file: " or "failed to open TNT acceleration file: " and the path on standard error, the
// quaternion file checked first); a path that is there but is no regular file (a FIFO, a
// device, a socket) is refused the same way at once, the message adding "(not a regular file)".
// Otherwise true, printing nothing; a line that does not hold its numbers, or that is longer than
// TextLines::kMostLineBytes (1 MiB), is reported with the file and line number and ends the data,
// keeping the lines before it. A refused number is quoted short (QuotedInput).
bool ReadTntData(const std::string& quaternion_path, const std::string& acceleration_path,
                 std::vector<TntLine>& lines);

}  // namespace tallowin
