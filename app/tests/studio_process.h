#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tallowin::testing {

// The real studio program (TALLOWIN_STUDIO_BINARY), started with `run_folder` as its working
// directory, the test's environment (without DISPLAY unless `with_display`) and its standard
// output and error captured in files beside that folder. The destructor kills and reaps a
// process that is still running.
//
// Used from the test's thread only.
class StudioProcess {
 public:
  // `stderr_fd` and `stdout_fd`, when not negative, are the child's standard error and output
  // instead of the capture files (e.g. the write end of a pipe that the test does not read); the
  // test keeps them open.
  explicit StudioProcess(const std::filesystem::path& run_folder, bool with_display = true,
                         int stderr_fd = -1, int stdout_fd = -1);
  ~StudioProcess();
  StudioProcess(const StudioProcess&) = delete;
  StudioProcess& operator=(const StudioProcess&) = delete;

  // Waits until the captured output holds `text`; false when the time runs out or the process
  // has ended without writing it.
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout);
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until `done` holds for the captured (standard output, standard error).
  bool WaitForOutput(const std::function<bool(const std::string&, const std::string&)>& done,
                     std::chrono::milliseconds timeout);

  void Signal(int signal_number);
  // The exit code (0 to 255), 128 + the signal number for a process ended by a signal, or
  // nothing when it is still running after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  pid_t pid() const { return pid_; }
  std::string Stdout() const;
  std::string Stderr() const;
  // The exit status as far as known and both outputs, for failure messages.
  std::string Describe() const;

 private:
  // Reaps the process if it has ended; true once it has.
  bool Reap();

  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Reads a whole file; empty when it does not exist.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace tallowin::testing
