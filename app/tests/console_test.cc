#include "app/console.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/repeat_limiter.h"
#include "app/standard_streams.h"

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

  // Fills the pipe, so that the next write to it waits until the test reads.
  void Fill() {
    const int flags = fcntl(write_fd_, F_GETFL);
    fcntl(write_fd_, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '#');
    while (write(write_fd_, block.data(), block.size()) > 0) {
    }
    fcntl(write_fd_, F_SETFL, flags);
  }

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

// --- Standard streams through consoles --------------------------------------------------------

// std::cout from the frame loop and the VR thread while the reader has stopped: no writer waits
// (std::endl included), lines of different threads never mix, each thread's lines keep their
// order, and every line is either written or counted in the drop line said once the reader is
// back.
TEST(ConsoleStreamBuffer, StalledReaderBlocksNoWriterAndEveryLineIsWrittenOrCounted) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  Pipe pipe;
  pipe.Fill();
  Console console(Console::Options{pipe.write_fd(), 1s, 4096, 200ms});
  ConsoleStreamBuffer buffer(console);
  std::ostream out(&buffer);
  auto writers = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&out, t] {
        for (int i = 0; i < kLines; ++i) out << "thread " << t << " line " << i << std::endl;
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  ASSERT_EQ(writers.wait_for(20s), std::future_status::ready) << "a writer waited for the reader";

  std::string seen = pipe.ReadUntil("the console was not reading\n");
  out << "end\n";
  seen += pipe.ReadUntil("end\n");
  std::istringstream lines(seen.substr(seen.find_first_not_of('#')));
  std::vector<int> next(kThreads, 0);
  long written = 0;
  long dropped = 0;
  std::string line;
  while (std::getline(lines, line) && line != "end") {
    int t = -1, i = -1;
    long count = 0;
    if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) == 2 && t >= 0 && t < kThreads) {
      EXPECT_GE(i, next[t]) << line;
      next[t] = i + 1;
      ++written;
    } else if (std::sscanf(line.c_str(), "console: %ld line(s) dropped", &count) == 1) {
      dropped += count;
    } else {
      ADD_FAILURE() << "not a whole line: " << line;
    }
  }
  EXPECT_EQ(line, "end");
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(written + dropped, kThreads * kLines);
}

// The calibration's "bad theta" warning has no line end; the line that follows completes it.
TEST(ConsoleStreamBuffer, HoldsEachThreadsUnfinishedLineUntilItEndsOrTheBufferCloses) {
  Pipe pipe;
  Console console({pipe.write_fd()});
  {
    ConsoleStreamBuffer buffer(console, 64);
    std::ostream out(&buffer);
    out << "LeftLeg, bad theta: " << 3.5 << " degrees!" << std::flush;
    std::thread([&out] {
      out << "other thread\n" << std::string(100, 'x') << "unfinished";
    }).join();
    ASSERT_TRUE(console.Flush());
    // The other thread's line goes out; of its text without a line end, what exceeds the limit.
    EXPECT_EQ(pipe.ReadUntil(std::string(64, 'x')), "other thread\n" + std::string(64, 'x'));
    out << "tracker: LeftLeg, binding:" << std::endl;
    ASSERT_TRUE(console.Flush());
    EXPECT_EQ(pipe.ReadUntil("binding:\n"),
              "LeftLeg, bad theta: 3.5 degrees!tracker: LeftLeg, binding:\n");
    out << "last";
  }
  ASSERT_TRUE(console.Flush());
  const std::string rest = pipe.ReadUntil("");
  EXPECT_EQ(rest.size(), std::string("last").size() + 36 + std::string("unfinished").size());
  EXPECT_THAT(rest, HasSubstr("last"));
  EXPECT_THAT(rest, HasSubstr(std::string(36, 'x') + "unfinished"));
}

TEST(StandardStreams, RouteCoutAndCerrThroughTheirOwnConsolesAndRestoreThem) {
  Pipe out;
  Pipe err;
  std::streambuf* const cout_buffer = std::cout.rdbuf();
  std::streambuf* const cerr_buffer = std::cerr.rdbuf();
  {
    StandardStreams streams({Console::Options{out.write_fd()}, Console::Options{err.write_fd()}});
    std::cout << "Run tracker server ......\n";
    std::cerr << "failed to get hmd pose!\n";
    std::cout << "Exit!" << std::endl;
  }
  EXPECT_EQ(out.ReadUntil("Exit!\n"), "Run tracker server ......\nExit!\n");
  EXPECT_EQ(err.ReadUntil("pose!\n"), "failed to get hmd pose!\n");
  EXPECT_EQ(std::cout.rdbuf(), cout_buffer);
  EXPECT_EQ(std::cerr.rdbuf(), cerr_buffer);
}

// The server's own warnings and std::cerr share standard error: one queue keeps their order.
TEST(StandardStreams, CerrJoinsAGivenConsoleInOrder) {
  Pipe out;
  Pipe err;
  auto server_console = std::make_shared<Console>(Console::Options{err.write_fd()});
  {
    StandardStreams streams({Console::Options{out.write_fd()}, Console::Options{}},
                            server_console);
    for (int i = 0; i < 50; ++i) {
      server_console->Write("warning " + std::to_string(i) + "\n");
      std::cerr << "direct " << i << "\n";
    }
    server_console.reset();
  }
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    expected += "warning " + std::to_string(i) + "\ndirect " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(err.ReadUntil("direct 49\n"), expected);
}

// A socket failure of the running studio ends the process with std::exit, past every destructor:
// its message and the unfinished line before it must still come out.
TEST(StandardStreamsDeathTest, ExitWritesOutWhatWasPrinted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StandardStreams streams;
        std::cerr << "LeftLeg, bad theta: 3.5 degrees!";
        std::cerr << "sendto() failed with error code: 101\n"
                  << "held";
        std::exit(1);
      },
      ::testing::ExitedWithCode(1),
      "LeftLeg, bad theta: 3.5 degrees!sendto\\(\\) failed with error code: 101\nheld");
}

}  // namespace
}  // namespace tallowin
