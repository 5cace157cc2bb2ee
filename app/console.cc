#include "app/console.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "app/repeat_limiter.h"

namespace tallowin {
namespace {

// Writes all of `text`, or gives up on an error other than an interruption: a console that is
// gone must not take the studio with it (SIGPIPE is ignored by the program).
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, -1);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

struct Console::State {
  explicit State(const Options& console_options)
      : options(console_options), limiter(console_options.repeat_interval) {}

  // Caller holds `mutex`.
  void Queue(std::string text) {
    if (queued_bytes + text.size() > options.max_queued_bytes) {
      ++dropped;
      return;
    }
    queued_bytes += text.size();
    queue.push_back(std::move(text));
    ++queued_lines;
    wake.notify_one();
  }

  void RunWriter();

  const Options options;
  std::mutex mutex;
  std::condition_variable wake;      // the writer: lines queued, a run opened, or stopping
  std::condition_variable progress;  // Flush and destruction: lines written, or writer done
  RepeatLimiter limiter;
  std::vector<std::string> queue;
  std::size_t queued_bytes = 0;
  std::uint64_t dropped = 0;       // lines refused since the last report of it
  std::uint64_t queued_lines = 0;  // ever accepted
  std::uint64_t done_lines = 0;    // of them, handed to the file descriptor
  bool stopping = false;
  bool finished = false;
};

void Console::State::RunWriter() {
  // While a run is open its summary may fall due without anything else happening.
  const auto summary_poll = std::max<std::chrono::milliseconds>(options.repeat_interval / 4,
                                                                std::chrono::milliseconds(10));
  std::unique_lock<std::mutex> lock(mutex);
  while (true) {
    if (queue.empty() && !stopping) {
      if (limiter.HasRuns()) {
        wake.wait_for(lock, summary_poll);
      } else {
        wake.wait(lock);
      }
    }
    const bool last = stopping;
    std::vector<std::string> lines;
    lines.swap(queue);
    queued_bytes = 0;
    const std::uint64_t taken = queued_lines;
    limiter.TakeSummaries(RepeatLimiter::Clock::now(), last, lines);
    if (dropped > 0) {
      lines.push_back("console: " + std::to_string(dropped) +
                      " line(s) dropped, the console was not reading\n");
      dropped = 0;
    }
    lock.unlock();
    for (const std::string& line : lines) WriteAll(options.fd, line);
    lock.lock();
    done_lines = taken;
    progress.notify_all();
    if (last) break;
  }
  finished = true;
  progress.notify_all();
}

Console::Console(Options options) : state_(std::make_shared<State>(options)) {
  writer_ = std::thread([state = state_] { state->RunWriter(); });
}

Console::~Console() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_one();
  const bool finished = state_->progress.wait_for(lock, state_->options.close_timeout,
                                                  [this] { return state_->finished; });
  lock.unlock();
  if (finished) {
    writer_.join();
  } else {
    writer_.detach();
  }
}

void Console::Write(std::string text) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->Queue(std::move(text));
}

void Console::Report(const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->options.repeat_interval.count() <= 0 ||
      state_->limiter.Occur(key, RepeatLimiter::Clock::now())) {
    state_->Queue(text);
  }
}

bool Console::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const std::uint64_t target = state_->queued_lines;
  return state_->progress.wait_for(
      lock, timeout, [this, target] { return state_->done_lines >= target || state_->finished; });
}

}  // namespace tallowin
