#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tallowin::testing {

// The real studio program (TALLOWIN_STUDIO_BINARY), started with `run_folder` as its working
// directory, the test's environment (without DISPLAY unless asked for) and its standard output
// and error captured in files beside that folder. The destructor kills and reaps a process that
// is still running.
//
// A sanitized studio's runtime writes to a log beside that folder, never to the studio's standard
// error: a test may stall that stream on purpose, and a runtime that writes into a stalled stream
// waits with its locks held, which stops every thread of the studio, signals included. The log
// is part of Describe(), so a report fails the test with the runtime's words (a report also ends
// the studio with an exit code other than 0, which every test checks).
//
// Used from the test's thread only.
class StudioProcess {
 public:
  struct Options {
    // Whether the child gets the test's DISPLAY.
    bool with_display = true;
    // When not negative, the child's standard error instead of the capture file (e.g. the write
    // end of a pipe that the test does not read); the test keeps it open.
    int stderr_fd = -1;
    // The same for standard output.
    int stdout_fd = -1;
    // Sanitizer runtime flags added to the test's own, by variable, e.g. {"TSAN_OPTIONS",
    // "verbosity=1"}; the log's path is always added last.
    std::map<std::string, std::string> sanitizer_flags;
  };

  explicit StudioProcess(const std::filesystem::path& run_folder) : StudioProcess(run_folder, {}) {}
  StudioProcess(const std::filesystem::path& run_folder, const Options& options);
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
  // Everything the sanitizer runtimes of the studio have written (nothing without a sanitizer).
  std::string SanitizerOutput() const;
  // The exit status as far as known, both outputs and the runtimes' words, for failure messages.
  std::string Describe() const;

 private:
  // Reaps the process if it has ended; true once it has.
  bool Reap();

  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
  // The runtimes add ".<pid>" to it.
  std::filesystem::path sanitizer_log_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Reads a whole file; empty when it does not exist.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace tallowin::testing
