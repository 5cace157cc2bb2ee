#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

namespace tallowin {

// The seven recorded values of one joint in one frame, in the order written; the reader gives
// them no further meaning.
using JointRecord = Eigen::Matrix<double, 7, 1>;
// One record per joint.
using JointFrame = std::vector<JointRecord>;

// Reads a body recording without header: per line a time t, then seven numbers for each of
// `joint_count` joints, every number after t preceded by one separator character; the data end
// at the end of the file or at the first empty line. A joint count of zero or less gives frames
// without records (the times are still read).
//
// A file that cannot be opened ends the process with "failed to open file: " and the path on
// standard error and exit code 1, leaving the outputs as they were; so does, at once, a path that
// is there but is no regular file (a FIFO, a device, a socket), the message adding "(not a
// regular file)". Otherwise replaces `times` and `frames` (one entry each per line) and prints
// "Done loading <n> frames joints data!". A line that does not hold its numbers, or that is
// longer than TextLines::kMostLineBytes (1 MiB), is reported with the file and line number and
// ends the data, keeping the frames before it. A refused number is quoted short (QuotedInput).
void ReadJointFrames(const std::string& path, int joint_count, std::vector<double>& times,
                     std::vector<JointFrame>& frames);

}  // namespace tallowin
