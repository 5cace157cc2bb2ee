/*
 * Finds the living descendants of a process, and later tells whether a recorded one still runs,
 * both by reading /proc. ReadStat parses one stat line into a record plus the state and parent.
 * Descendants reads every numeric /proc entry once, indexes the entries by parent, then walks down
 * from the ancestor. StillRunning rereads one stat line and compares start times, so that a reused
 * id is not taken for the old process.
 */
#include "load/process_tree.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace tallowin::load {
namespace {

struct StatLine {
  ProcessRecord record;
  char state = '?';
  pid_t parent = 0;
};

// /proc/<pid>/stat: "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt
// cmajflt utime stime cutime cstime priority nice threads itrealvalue starttime ...". The name
// may hold spaces and parentheses, so the fields are counted from its last ')'.
std::optional<StatLine> ReadStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  // A line without both parentheses, in that order, cannot be split into a name and fields.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatLine line;
  line.record.pid = pid;
  line.record.name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 1));
  fields >> line.state >> line.parent;
  std::string skipped;
  // Seventeen fields, numbers 5 to 21, lie between the parent and the start time, which is field
  // 22.
  for (int field = 5; field < 22; ++field) fields >> skipped;  // pgrp .. itrealvalue
  if (!(fields >> line.record.start_ticks)) return std::nullopt;
  return line;
}

}  // namespace

std::vector<ProcessRecord> Descendants(pid_t ancestor) {
  std::multimap<pid_t, StatLine> by_parent;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      if (std::optional<StatLine> line = ReadStat(static_cast<pid_t>(pid))) {
        // Zombies are left out, so an exited but unreaped child is not reported.
        if (line->state != 'Z') by_parent.emplace(line->parent, *line);
      }
    }
    closedir(proc);
  }
  std::vector<ProcessRecord> found;
  std::vector<pid_t> parents = {ancestor};
  // An explicit stack walks the snapshot depth first, collecting each child and then that child's
  // own children.
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = by_parent.equal_range(parent);
    for (auto child = first; child != last; ++child) {
      found.push_back(child->second.record);
      parents.push_back(child->second.record.pid);
    }
  }
  return found;
}

bool StillRunning(const ProcessRecord& process) {
  const std::optional<StatLine> line = ReadStat(process.pid);
  return line && line->record.start_ticks == process.start_ticks && line->state != 'Z' &&
         line->state != 'X';
}

}  // namespace tallowin::load
