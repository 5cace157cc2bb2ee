#pragma once

#include <string>
#include <vector>

#include "recorded/imu_sample.h"

namespace tallowin {

// Reads an inertial recording: a header line, then one sample per line, "t g1 g2 g3 a1 a2 a3"
// (time, angular rate x y z, acceleration x y z), up to the end of the file or the first empty
// line. With `separated`, one separator character (a comma, for example) stands before each
// number after t. Times are multiplied by `time_scale` and accelerations by `accel_scale`; the
// angular rates are kept as recorded.
//
// Replaces `samples`. False, with "Could not open imu data file " on standard error, when the
// file cannot be opened; a path that is there but is no regular file (a FIFO, a device, a
// socket) is refused the same way at once, the message then adding the path and "(not a regular
// file)". Otherwise true with "Done reading <n> imu data!" on standard output; a line that does
// not hold its seven numbers, whose time or acceleration overflows once scaled, or that is longer
// than TextLines::kMostLineBytes (1 MiB) is reported with the file and line number and ends the
// data, keeping the samples before it. A refused number is quoted short (QuotedInput).
bool ReadImuData(const std::string& path, std::vector<ImuSample>& samples, double time_scale,
                 double accel_scale, bool separated);

}  // namespace tallowin
