#pragma once

#include <memory>
#include <string>
#include <vector>

#include "body/skeleton.h"
#include "body/tracker.h"
#include "recorded/imu_sample.h"

namespace tallowin {

// A skeleton and trackers bound to its joints, built from a skeleton definition file (its rest
// pose as stored, no body measurements applied) and a tracker set-up file:
//
//   {"trackers": [{"name": "<tracker>", "binding_joint": "<joint of the skeleton>"}, ...]}
//
// Other members are ignored; without "trackers" (or with null) there are no trackers. The
// set-up then takes one inertial sample per tracker and step, in the order of the file. It
// shares nothing with the tracker server, which builds its trackers from the tracker tables.
// Each tracker is printed as it is bound ("tracker name: <name>, binding joint: <joint>"), the
// names quoted short with control bytes escaped (QuotedInput) and stored as written.
//
// Every fault the constructor finds ends the process with a message on standard error and exit
// code -1: a file that cannot be opened or is not valid JSON (a set-up path that is a FIFO, a
// device or a socket is refused at once, "(not a regular file)" after the path), a "trackers" that
// is not an array of objects, an entry without a string "name" or "binding_joint", and a binding
// joint the skeleton lacks. Trackers of earlier entries have been printed by then. Whatever parses
// ends this way, however deeply nested or long: an entry is shown by at most its first 80 bytes of
// JSON text, written without serialising the rest, and a joint name or the parser's words are
// cut short too, with control bytes escaped (QuotedInput).
//
// Threading: everything runs on the calling thread; no lock, no thread of its own.
class TrackerSetup {
 public:
  TrackerSetup(const std::string& skeleton_config_path, const std::string& tracker_config_path);

  // Hands sample i to tracker i. False, with a message on standard error and nothing handed
  // on, when the counts differ.
  bool Update(const std::vector<ImuSample>& samples);
  // Visits the trackers' bound joints in order; changes nothing.
  void UpdateJoints() const;

  std::shared_ptr<Skeleton> skeleton;
  std::vector<std::shared_ptr<Tracker>> trackers;  // in file order
};

}  // namespace tallowin
