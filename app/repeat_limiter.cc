/*
 * Occur opens a run for a new key and counts its repeats. TakeSummaries, called later on the same
 * clock, turns those counts into summary lines and erases runs that have gone quiet.
 */
#include "app/repeat_limiter.h"

#include <cstdio>

namespace tallowin {

bool RepeatLimiter::Occur(const std::string& key, Clock::time_point now) {
  // try_emplace leaves an existing run untouched, so only a key's first occurrence returns true.
  const auto [run, started] = runs_.try_emplace(key, Run{now, now, 0});
  if (started) return true;
  ++run->second.pending;
  run->second.last_occurrence = now;
  return false;
}

void RepeatLimiter::TakeSummaries(Clock::time_point now, bool all,
                                  std::vector<std::string>& lines) {
  for (auto it = runs_.begin(); it != runs_.end();) {
    Run& run = it->second;
    const bool line_due = all || now - run.last_line >= interval_;
    if (run.pending > 0 && line_due) {
      const double seconds = std::chrono::duration<double>(now - run.last_line).count();
      char period[32];
      std::snprintf(period, sizeof(period), "%.1f", seconds);
      lines.push_back(it->first + " (" + std::to_string(run.pending) + " more in the last " +
                      period + " s)\n");
      run.pending = 0;
      run.last_line = now;
    }
    // With a 1 s interval, a lone occurrence at 0 s is erased by any call from 1 s on; with a
    // repeat at 0.5 s, the summary at 1 s resets last_line, and the run is erased from 2 s on.
    if (run.pending == 0 && now - run.last_line >= interval_ &&
        now - run.last_occurrence >= interval_) {
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tallowin
