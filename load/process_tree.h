#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tallowin::load {

// One process as /proc shows it. The id and the start time (clock ticks after boot) together
// name it for good: an id that the kernel hands out again comes with a later start time.
struct ProcessRecord {
  pid_t pid = 0;
  unsigned long long start_ticks = 0;
  std::string name;  // the kernel's command name, at most 15 characters
};

// Every living process that descends from `ancestor` (its children, their children, ...), not
// `ancestor` itself; a process that has left the tree (reparented after its parent ended) is
// not found again. Read from /proc: processes that start or end meanwhile may be missed.
std::vector<ProcessRecord> Descendants(pid_t ancestor);

// True while the recorded process still runs: its id exists with the same start time and it
// has not ended (an ended process that its parent has not reaped yet counts as ended).
bool StillRunning(const ProcessRecord& process);

}  // namespace tallowin::load
