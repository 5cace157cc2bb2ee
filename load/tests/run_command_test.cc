// The run command (scripts/run-studio.sh) on a machine without a display, started as a terminal
// starts a command: in a process group of its own, here with the studio that the tests built.
// Ctrl+C (SIGINT to the whole group) and SIGTERM to the command's own process must both stop the
// studio cleanly ("Exit!", exit code 0) and then its X server, within the time a user waits,
// leaving no process and nothing in the temporary folder behind. Runs in a private network
// namespace, so that the studio's ports are its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/run_folder.h"
#include "app/tests/studio_process.h"
#include "app/tests/udp_helpers.h"
#include "gfx/tests/window_required.h"
#include "load/process_tree.h"

namespace tallowin::load {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartUp = 60s;  // bounds only how long a broken command is waited for
constexpr auto kStopInTime = 5s;
constexpr auto kPollInterval = 10ms;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string Listing(const fs::path& folder) {
  std::string names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names += " " + entry.path().filename().string();
  }
  return names;
}

// The run command in a copy of the project's layout: <root>/scripts/run-studio.sh beside
// <root>/run (a copy of the run folder, which the studio writes its log into), with
// <root>/tmp as its TMPDIR and its output captured in <root>. Started without DISPLAY and as the
// leader of a process group of its own, as a shell starts a foreground job. The destructor
// stops whatever is still running that the command started, and the folder goes with it.
//
// Used from the test's thread only.
class RunCommand {
 public:
  explicit RunCommand(const testing::TempRunFolder& folder)
      : tmp_(folder.root() / "tmp"),
        stdout_path_(folder.root() / "stdout.txt"),
        stderr_path_(folder.root() / "stderr.txt") {
    const fs::path script = folder.root() / "scripts" / "run-studio.sh";
    fs::create_directories(script.parent_path());
    fs::copy_file(TALLOWIN_RUN_COMMAND, script);
    fs::create_directories(tmp_);

    // Everything the child needs is prepared before the fork: between fork and exec only
    // async-signal-safe calls are allowed in a threaded process.
    std::vector<std::string> settings = {
        std::string("TALLOWIN_STUDIO_BINARY=") + TALLOWIN_STUDIO_BINARY, "TMPDIR=" + tmp_.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string setting = *variable;
      const std::string name = setting.substr(0, setting.find('='));
      if (name != "DISPLAY" && name != "XAUTHORITY" && name != "TMPDIR" &&
          name != "TALLOWIN_STUDIO_BINARY") {
        settings.push_back(setting);
      }
    }
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);
    const std::string script_text = script.string();
    const std::string out = stdout_path_.string();
    const std::string err = stderr_path_.string();
    const char* shell = "/bin/bash";
    char* const arguments[] = {const_cast<char*>(shell), const_cast<char*>(script_text.c_str()),
                               nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in_fd = open("/dev/null", O_RDONLY);
      if (setpgid(0, 0) != 0 || out_fd < 0 || err_fd < 0 || in_fd < 0 ||
          dup2(in_fd, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
          dup2(err_fd, STDERR_FILENO) < 0) {
        _exit(127);
      }
      execve(shell, arguments, environment.data());
      _exit(127);
    }
    if (pid_ < 0) {
      ADD_FAILURE() << "cannot start the run command";
      return;
    }
    setpgid(pid_, pid_);  // also in the parent, so that the group exists before any signal
  }

  ~RunCommand() {
    if (pid_ <= 0) return;
    // Whatever is left, orphans of the command included, is asked to stop (so that an X server
    // removes its lock files), then killed.
    if (!Reap()) Remember(Descendants(pid_));
    if (Reap() && std::none_of(started_.begin(), started_.end(), StillRunning)) return;
    kill(-pid_, SIGTERM);
    for (const ProcessRecord& process : started_) {
      if (StillRunning(process)) kill(process.pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline &&
           (!Reap() || std::any_of(started_.begin(), started_.end(), StillRunning))) {
      std::this_thread::sleep_for(kPollInterval);
    }
    kill(-pid_, SIGKILL);
    for (const ProcessRecord& process : started_) {
      if (StillRunning(process)) kill(process.pid, SIGKILL);
    }
    if (!Reap()) waitpid(pid_, nullptr, 0);
  }
  RunCommand(const RunCommand&) = delete;
  RunCommand& operator=(const RunCommand&) = delete;

  pid_t pid() const { return pid_; }
  const fs::path& tmp() const { return tmp_; }
  const std::vector<ProcessRecord>& started() const { return started_; }

  // Records the processes that run under the command now; they are judged and cleaned up later
  // even after they have left its tree.
  void RecordStartedProcesses() {
    if (!Reap()) Remember(Descendants(pid_));
  }

  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Reap()) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(kPollInterval);
    }
    return exit_code_;
  }

  std::string Stdout() const { return testing::ReadFile(stdout_path_); }

  std::string Describe() const {
    std::string processes;
    for (const ProcessRecord& process : started_) {
      processes += " " + process.name + "(" + std::to_string(process.pid) +
                   (StillRunning(process) ? ", running)" : ", ended)");
    }
    return "run command " +
           (exit_code_ ? "ended with exit code " + std::to_string(*exit_code_)
                       : std::string("still running")) +
           "; started:" + processes + "; in its TMPDIR:" + Listing(tmp_) +
           "\n--- standard output:\n" + Stdout() + "--- standard error:\n" +
           testing::ReadFile(stderr_path_);
  }

 private:
  bool Reap() {
    if (exit_code_) return true;
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  void Remember(const std::vector<ProcessRecord>& processes) {
    for (const ProcessRecord& process : processes) {
      const bool known = std::any_of(started_.begin(), started_.end(), [&](const auto& seen) {
        return seen.pid == process.pid && seen.start_ticks == process.start_ticks;
      });
      if (!known) started_.push_back(process);
    }
  }

  fs::path tmp_;
  fs::path stdout_path_;
  fs::path stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::vector<ProcessRecord> started_;
};

bool Started(const RunCommand& command, const std::string& name) {
  return std::any_of(command.started().begin(), command.started().end(),
                     [&](const ProcessRecord& process) { return process.name == name; });
}

struct StopCase {
  const char* name;
  int signal_number;
  bool whole_group;  // as the terminal sends Ctrl+C; otherwise to the command's process alone
};

class RunCommandTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    // The command needs an X server to start, not a display.
    if (!OnPath("Xvfb") || !OnPath("xauth")) {
      TALLOWIN_WINDOW_UNAVAILABLE("the run command needs Xvfb and xauth");
    }
  }
};

TEST_P(RunCommandTest, StopsTheStudioCleanlyThenItsServerAndLeavesNothingBehind) {
  const StopCase& c = GetParam();
  testing::TempRunFolder folder;
  testing::BoundUdpPort message_port(30030);
  ASSERT_TRUE(message_port.bound()) << "port 30030 is taken: run in a private network";
  RunCommand command(folder);

  // The first outgoing message: the window loop runs, the stop signals are handled.
  ASSERT_TRUE(message_port.Receive(kStartUp)) << command.Describe();
  command.RecordStartedProcesses();
  ASSERT_TRUE(Started(command, "tallowin_studio") && Started(command, "Xvfb"))
      << command.Describe();

  kill(c.whole_group ? -command.pid() : command.pid(), c.signal_number);
  const std::optional<int> exit_code = command.WaitForExit(kStopInTime);

  EXPECT_EQ(exit_code, std::optional<int>(0)) << command.Describe();
  EXPECT_NE(command.Stdout().find("Exit!"), std::string::npos) << command.Describe();
  for (const ProcessRecord& process : command.started()) {
    EXPECT_FALSE(StillRunning(process)) << process.name << " left running\n" << command.Describe();
  }
  EXPECT_TRUE(fs::is_empty(command.tmp())) << command.Describe();
}

INSTANTIATE_TEST_SUITE_P(Stops, RunCommandTest,
                         ::testing::Values(StopCase{"CtrlC", SIGINT, true},
                                           StopCase{"SigtermToCommand", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowin::load
