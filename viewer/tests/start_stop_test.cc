// Start and Stop of the viewer's worker from many threads at once, from the worker itself, and
// after the worker has ended. Each racing scenario runs in a child process with a time limit, so
// that a crash or a hang fails its test instead of ending or blocking the whole run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gfx/gl_window.h"
#include "gfx/tests/window_required.h"
#include "viewer/tests/viewer_window.h"

namespace tallowin {
namespace {

using Access = PangoViewerTestAccess;
using std::chrono_literals::operator""s;

constexpr int kThreads = 8;

// Whether this process can open a window at all; says why not.
bool CanOpenWindow(std::string& why) {
  gfx::GlWindowOpenResult probe = gfx::GlWindow::CreateWindowAndBind("probe", 64, 64);
  why = probe.error;
  return probe.window != nullptr;
}

// Runs `call` on kThreads threads, released together once all of them exist.
void AllAtOnce(const std::function<void()>& call) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      call();
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Ends the process with exit code 3 and says what was still running unless Done is called within
// the limit: a blocked Start or Stop shows as a failure instead of a hang.
class Watchdog {
 public:
  Watchdog(const char* what, std::chrono::seconds limit)
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_condition_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "still blocked after %llds: %s\n",
                         static_cast<long long>(limit.count()), what);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() { Done(); }
  void Done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_condition_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_condition_;
  bool done_ = false;
  std::thread thread_;
};

// The worker threads that drew frames, and how many frames.
struct Workers {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  int frames = 0;

  std::function<void(gfx::GlWindow&)> Counter() {
    return [this](gfx::GlWindow&) {
      std::lock_guard<std::mutex> lock(mutex);
      ids.insert(std::this_thread::get_id());
      ++frames;
    };
  }
  int Frames() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
};

// Each scenario returns what went wrong, or nothing.
std::string StartAndStopFromEightThreadsEach() {
  PangoViewer viewer(testing::kWindowWidth, testing::kWindowHeight);
  Workers workers;
  viewer.SetFrameHook(workers.Counter());
  {
    Watchdog watchdog("Start from 8 threads", 120s);
    AllAtOnce([&] { viewer.Start(); });
  }
  if (!testing::AwaitWorker(viewer, [&] { return workers.Frames() >= 3; })) {
    return "no third frame in time";
  }
  if (Access::worker_finished(viewer)) return "the worker ended before Stop";
  {
    Watchdog watchdog("Stop from 8 threads", 120s);
    AllAtOnce([&] {
      viewer.Stop();
      // Every Stop returns only once the worker has ended.
      if (!Access::worker_finished(viewer)) {
        std::fprintf(stderr, "a Stop returned while the worker ran\n");
        std::_Exit(4);
      }
    });
  }
  if (workers.ids.size() != 1) return std::to_string(workers.ids.size()) + " workers drew";
  return "";
}

std::string WorkerStartsAndStopsItselfInItsSecondFrame() {
  PangoViewer viewer(testing::kWindowWidth, testing::kWindowHeight);
  int frames = 0;  // worker only until it has ended
  viewer.SetFrameHook([&](gfx::GlWindow&) {
    if (++frames != 2) return;
    viewer.Start();
    viewer.Stop();
  });
  Watchdog watchdog("the worker's own Start and Stop", 120s);
  viewer.Start();
  if (!testing::AwaitWorker(viewer, [] { return false; })) return "the worker did not end";
  viewer.Stop();
  if (frames != 2) return "the worker drew " + std::to_string(frames) + " frames, not 2";
  if (!Access::stop_flag(viewer)) return "the stop flag is down";
  return "";
}

TEST(PangoViewerStartStopConcurrencyTest, RacingStartsAndStopsRunOneWorkerAndReturnOnceItEnded) {
  std::string why;
  if (!CanOpenWindow(why)) TALLOWIN_WINDOW_UNAVAILABLE("no window: " << why);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs threads of its own
  struct Case {
    const char* what;
    std::string (*scenario)();
  };
  for (const Case& c :
       {Case{"8 threads Start, then 8 threads Stop", StartAndStopFromEightThreadsEach},
        Case{"the worker's frame calls Start and Stop",
             WorkerStartsAndStopsItselfInItsSecondFrame}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          const std::string wrong = c.scenario();
          if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
          std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The worker runs once per viewer: a Start once it has ended, or once Stop was called, draws
// nothing. The Stop after it would join any worker such a Start began, after its first frame.
TEST(PangoViewerStartStopConcurrencyTest, StartAfterStopOrAfterTheWorkerEndedDoesNothing) {
  std::string why;
  if (!CanOpenWindow(why)) TALLOWIN_WINDOW_UNAVAILABLE("no window: " << why);
  struct Case {
    const char* what;
    bool start;  // Start and wait for two frames first
    bool close;  // the window is closed in the second frame
    bool stop;   // then Stop
  };
  for (const Case& c :
       {Case{"Stop without Start", false, false, true},
        Case{"Stop after two frames", true, false, true}, Case{"window closed", true, true, false},
        Case{"window closed, then Stop", true, true, true}}) {
    SCOPED_TRACE(c.what);
    PangoViewer viewer(testing::kWindowWidth, testing::kWindowHeight);
    Workers workers;
    viewer.SetFrameHook([&, count = workers.Counter()](gfx::GlWindow& window) {
      count(window);
      if (c.close && workers.Frames() == 2) window.RequestClose();
    });
    if (c.start) {
      viewer.Start();
      ASSERT_TRUE(testing::AwaitWorker(viewer, [&] { return workers.Frames() >= 2; }));
    }
    if (c.close) {
      ASSERT_TRUE(testing::AwaitWorker(viewer, [] { return false; }));  // ended on its own
    }
    if (c.stop) viewer.Stop();
    const int drawn = workers.Frames();

    viewer.Start();
    viewer.Stop();
    EXPECT_EQ(workers.Frames(), drawn);
    EXPECT_EQ(workers.ids.size(), c.start ? 1u : 0u);
    EXPECT_FALSE(Access::worker_joinable(viewer));
  }
}

}  // namespace
}  // namespace tallowin
