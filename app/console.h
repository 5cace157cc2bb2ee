#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace tallowin {

// The studio's console for messages while it runs (standard error by default).
//
// Nothing that runs the studio ever waits for the console: lines are queued and written by a
// writer thread of the console's own. A reader that stops reading (a paused terminal, a log pipe
// that nobody drains) stalls only that thread; intake, frames and shut-down go on, and lines
// beyond the queue's limit are dropped and counted. Messages that can repeat (anything the
// network causes, warnings of every frame) go through Report, which prints the first of a run
// and then at most one summary line per key and interval (RepeatLimiter).
//
// Threads: Write, Report and Flush may be called from any thread at once (one mutex, held only
// to queue or count, never while writing). The writer thread alone writes to the file
// descriptor. Destruction (owner's thread, once the other callers are done) writes out what is
// queued, with the final counts, but waits for a stalled reader at most `close_timeout`; after
// that the writer thread is left behind, blocked in its write, holding only its own state, and
// ends with the process.
class Console {
 public:
  struct Options {
    // Where the lines go; not closed by the console.
    int fd = STDERR_FILENO;
    // Shortest time between two lines of one repeated message; zero prints every occurrence.
    std::chrono::milliseconds repeat_interval{1000};
    // Bytes queued at most while the reader lags; later lines are dropped, and counted.
    std::size_t max_queued_bytes = 64 * 1024;
    // How long destruction waits for a stalled reader to take the last lines.
    std::chrono::milliseconds close_timeout{300};
  };

  explicit Console(Options options);
  Console() : Console(Options{}) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Queues `text` (one or more whole lines, each ending with '\n').
  void Write(std::string text);
  // One occurrence of the repeated message `key`; `text` (ending with '\n') is queued when the
  // occurrence starts a run, otherwise it is counted for the key's next summary line.
  void Report(const std::string& key, const std::string& text);
  // Waits until everything queued before the call has been written, or `timeout` has passed;
  // false on time-out. For tests and orderly hand-overs.
  bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  struct State;
  // Shared with the writer thread, which may outlive the console when the reader stalls.
  std::shared_ptr<State> state_;
  std::thread writer_;
};

}  // namespace tallowin
