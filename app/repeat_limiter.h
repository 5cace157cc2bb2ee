#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tallowin {

// Keeps a message that repeats (a flood of bad packets, a warning of every frame) from flooding
// the console. Each kind of message has a key. The first occurrence of a run goes out in full;
// later ones are counted and go out as one summary line with the count, and any two lines of
// one key are at least `interval` apart. A key that has been quiet for a whole interval after
// its last line ends its run, so a condition that stops and starts again is reported in full
// again.
//
// Not thread-safe: Console guards it. Times are passed in, so the rules can be checked on a
// manual clock.
class RepeatLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RepeatLimiter(Clock::duration interval) : interval_(interval) {}

  // Counts one occurrence of `key`; true when it starts a run and its full text should go out.
  bool Occur(const std::string& key, Clock::time_point now);
  // Appends a summary line for every key whose counted occurrences are due (all of them when
  // `all` is set, for a final flush), and ends the runs of keys that have gone quiet.
  void TakeSummaries(Clock::time_point now, bool all, std::vector<std::string>& lines);
  // Whether any run is open, so that TakeSummaries has work to do later.
  bool HasRuns() const { return !runs_.empty(); }

 private:
  struct Run {
    Clock::time_point last_line;        // the full text or the last summary
    Clock::time_point last_occurrence;  // counted or not
    std::uint64_t pending = 0;          // occurrences since last_line, not yet summarised
  };

  Clock::duration interval_;
  std::map<std::string, Run> runs_;
};

}  // namespace tallowin
