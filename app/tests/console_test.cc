#include "app/console.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/repeat_limiter.h"

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = RepeatLimiter::Clock;

// --- RepeatLimiter on a manual clock --------------------------------------------------------

struct Event {
  int at_ms;
  const char* key;
};

struct Line {
  int at_ms;
  std::string text;
  bool operator==(const Line& other) const { return at_ms == other.at_ms && text == other.text; }
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.at_ms << " ms: " << line.text;
}

// Feeds `events` (in time order) to a limiter with a one-second interval whose summaries are
// collected every 250 ms, as the console's writer does, until `end_ms`; then a final flush.
std::vector<Line> Simulate(const std::vector<Event>& events, int end_ms) {
  RepeatLimiter limiter(1000ms);
  const Clock::time_point start{};
  std::vector<Line> lines;
  auto collect = [&](int at_ms, bool all) {
    std::vector<std::string> texts;
    limiter.TakeSummaries(start + std::chrono::milliseconds(at_ms), all, texts);
    for (std::string& text : texts) lines.push_back({at_ms, std::move(text)});
  };
  std::size_t next = 0;
  for (int now = 0; now <= end_ms; ++now) {
    for (; next < events.size() && events[next].at_ms == now; ++next) {
      if (limiter.Occur(events[next].key, start + std::chrono::milliseconds(now))) {
        lines.push_back({now, std::string(events[next].key) + "!\n"});
      }
    }
    if (now % 250 == 0) collect(now, false);
  }
  collect(end_ms, true);
  return lines;
}

std::vector<Event> Every(int period_ms, int from_ms, int to_ms, const char* key) {
  std::vector<Event> events;
  for (int t = from_ms; t < to_ms; t += period_ms) events.push_back({t, key});
  return events;
}

TEST(RepeatLimiter, FirstOfARunInFullThenOneCountedSummaryPerInterval) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    int end_ms;
    std::vector<Line> lines;
  };
  std::vector<Event> two_keys = Every(10, 0, 1500, "a");
  for (Event& event : two_keys) {
    if (event.at_ms % 20 == 0) event.key = "b";
  }
  const std::vector<Case> cases = {
      {"single", {{5, "a"}}, 3000, {{5, "a!\n"}}},
      {"flood of 100 a second for 2.5 s",
       Every(10, 0, 2500, "a"),
       4000,
       {{0, "a!\n"},
        {1000, "a (100 more in the last 1.0 s)\n"},
        {2000, "a (100 more in the last 1.0 s)\n"},
        {3000, "a (49 more in the last 1.0 s)\n"}}},
      {"keys are counted apart",
       two_keys,
       2000,
       {{0, "b!\n"},
        {10, "a!\n"},
        {1000, "b (50 more in the last 1.0 s)\n"},
        {1250, "a (62 more in the last 1.2 s)\n"},
        {2000, "b (24 more in the last 1.0 s)\n"},
        {2000, "a (12 more in the last 0.8 s)\n"}}},
      {"a run ends after a quiet interval and the next starts in full",
       {{0, "a"}, {100, "a"}, {2600, "a"}, {2700, "a"}},
       5000,
       {{0, "a!\n"},
        {1000, "a (1 more in the last 1.0 s)\n"},
        {2600, "a!\n"},
        {3750, "a (1 more in the last 1.1 s)\n"}}},
      {"a short pause continues the run",
       {{0, "a"}, {900, "a"}, {1500, "a"}},
       4000,
       {{0, "a!\n"},
        {1000, "a (1 more in the last 1.0 s)\n"},
        {2000, "a (1 more in the last 1.0 s)\n"}}},
      {"final flush gives the last count at once",
       {{0, "a"}, {10, "a"}},
       100,
       {{0, "a!\n"}, {100, "a (1 more in the last 0.1 s)\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Simulate(c.events, c.end_ms), c.lines);
  }
}

// Whatever the traffic, every occurrence is accounted for exactly once, and two lines of one
// key are never closer than the interval.
TEST(RepeatLimiter, CountsEveryOccurrenceAndKeepsLinesAnIntervalApart) {
  std::vector<Event> events;
  for (int t = 0; t < 10000; t += 1 + (t * 7919) % 13) {
    events.push_back({t, (t / 1700) % 2 == 0 ? "a" : "b"});
  }
  const std::vector<Line> lines = Simulate(events, 12000);
  std::map<std::string, long> counted;
  std::map<std::string, int> last_at;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {  // the final flush may come sooner
    const std::string key = lines[i].text.substr(0, 1);
    if (last_at.count(key)) {
      EXPECT_GE(lines[i].at_ms - last_at[key], 1000) << lines[i];
    }
    last_at[key] = lines[i].at_ms;
  }
  for (const Line& line : lines) {
    const std::string key = line.text.substr(0, 1);
    const std::size_t open = line.text.find(" (");
    counted[key] += open == std::string::npos ? 1 : std::stol(line.text.substr(open + 2));
  }
  std::map<std::string, long> occurred;
  for (const Event& event : events) ++occurred[event.key];
  EXPECT_EQ(counted, occurred);
}

// --- Console through a pipe -------------------------------------------------------------------

// A pipe whose read end the test drains when it chooses.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~Pipe() {
    close(read_fd_);
    close(write_fd_);
  }
  int write_fd() const { return write_fd_; }

  // Reads until `text` has arrived, nothing has come for 300 ms after something did (or at all,
  // with an empty `text`), or 10 s have passed; returns everything read.
  std::string ReadUntil(const std::string& text) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    char buffer[65536];
    while ((text.empty() || seen.find(text) == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd readable{read_fd_, POLLIN, 0};
      if (poll(&readable, 1, 300) != 1) {
        if (!seen.empty() || text.empty()) break;
        continue;
      }
      const ssize_t n = read(read_fd_, buffer, sizeof(buffer));
      if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

TEST(Console, WritesLinesInOrderAndSummarisesRepeatsOnClose) {
  Pipe pipe;
  {
    Console console({pipe.write_fd()});
    console.Write("one\n");
    for (int i = 0; i < 1000; ++i) console.Report("bad packet", "bad packet: first\n");
    console.Write("two\n");
    ASSERT_TRUE(console.Flush());
    EXPECT_EQ(pipe.ReadUntil("two\n"), "one\nbad packet: first\ntwo\n");
  }
  EXPECT_EQ(pipe.ReadUntil("s)\n"), "bad packet (999 more in the last 0.0 s)\n");
}

// A reader that stops reading must stall nobody: not the threads that report, not the owner
// that closes the console. What did not fit is dropped and counted once the reader is back.
TEST(Console, StalledReaderBlocksNoCallerAndNotTheClose) {
  // The writer is left behind by the close and finishes once the pipe is drained; a write that
  // came after the pipe is closed must not end the test program.
  const auto previous_sigpipe = signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  // Summaries only at the close: the one of "flood" is then the writer's last batch.
  auto console = std::make_unique<Console>(Console::Options{pipe.write_fd(), 1h, 4096, 200ms});
  const std::string line(99, 'x');
  auto flood = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          console->Write(line + "\n");
          console->Report("flood", "flood!\n");
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    console.reset();
  });
  // The pipe holds 64 KiB; the flood is 2 MB. A caller or the close that waited for the reader
  // would still be waiting.
  const bool done = flood.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(done) << "a caller or the close waited for the stalled reader";
  const std::string seen = pipe.ReadUntil("flood (19999 more");
  EXPECT_THAT(seen, HasSubstr("flood!\n"));
  EXPECT_THAT(seen, HasSubstr(" line(s) dropped, the console was not reading\n"));
  EXPECT_THAT(seen, HasSubstr("flood (19999 more"));
  if (!done) flood.wait();
  pipe.ReadUntil("");  // the rest, until the writer is quiet
  signal(SIGPIPE, previous_sigpipe);
}

}  // namespace
}  // namespace tallowin
