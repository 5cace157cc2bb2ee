/*
 * Starts the studio binary as a child process inside a run folder. Its standard output and
 * standard error go to files beside that folder, and sanitizer logs go under a "sanitizer" prefix
 * there. Reap polls the child without blocking and caches its exit code. The WaitFor methods
 * repeat that check every 10 ms, rereading the output files, until a condition holds, the child
 * ends or a deadline passes. The destructor kills and waits for a child that is still running.
 */
#include "app/tests/studio_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace tallowin::testing {
namespace {

// Sleep between polls in WaitForOutput and WaitForExit.
constexpr std::chrono::milliseconds kPollInterval{10};

// The variables from which the sanitizer runtimes take their flags. AddressSanitizer reads the
// first three (the common flags, log_path among them, from each), ThreadSanitizer the last.
constexpr const char* kSanitizerVariables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                               "TSAN_OPTIONS"};

bool IsSanitizerVariable(const char* entry) {
  return std::any_of(std::begin(kSanitizerVariables), std::end(kSanitizerVariables),
                     [entry](const char* name) {
                       const std::size_t length = std::strlen(name);
                       // The name must be followed directly by '=', so a longer variable name that
                       // merely starts with it does not match.
                       return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
                     });
}

// "NAME=<the test's flags>:<extra flags>:log_path=\"<log>\"": the runtimes take the last value
// of a flag, so the log cannot be overridden, and the quotes keep a ':' or ' ' in the path.
std::vector<std::string> SanitizerEnvironment(const std::map<std::string, std::string>& extra,
                                              const std::filesystem::path& log) {
  for (const auto& [name, flags] : extra) {
    if (std::none_of(std::begin(kSanitizerVariables), std::end(kSanitizerVariables),
                     [&name = name](const char* known) { return name == known; })) {
      // Such names are reported and otherwise unused, because the loop below only visits the four
      // known names.
      ADD_FAILURE() << "not a sanitizer runtime's variable: " << name << "=" << flags;
    }
  }
  std::vector<std::string> entries;
  for (const char* name : kSanitizerVariables) {
    std::string value;
    // Example: with ASAN_OPTIONS=detect_leaks=0 set for the test and an extra entry
    // halt_on_error=1, the child gets
    // ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:log_path="<log>".
    if (const char* own = std::getenv(name); own != nullptr && *own != '\0') value = own;
    if (const auto flags = extra.find(name); flags != extra.end()) {
      value += (value.empty() ? "" : ":") + flags->second;
    }
    // Each of the four variables is always emitted, even when neither the test nor the extra flags
    // set it.
    value += (value.empty() ? "" : ":") + std::string("log_path=\"") + log.string() + "\"";
    entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

}  // namespace

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// All three paths lie in the parent of the run folder.
StudioProcess::StudioProcess(const std::filesystem::path& run_folder, const Options& options)
    : stdout_path_(run_folder.parent_path() / "studio_stdout.txt"),
      stderr_path_(run_folder.parent_path() / "studio_stderr.txt"),
      sanitizer_log_(run_folder.parent_path() / "sanitizer") {
  // Everything the child needs is prepared before the fork: between fork and exec only
  // async-signal-safe calls are allowed in a threaded process.
  const std::string folder = run_folder.string();
  const std::string out = stdout_path_.string();
  const std::string err = stderr_path_.string();
  const int stdout_fd = options.stdout_fd;
  const int stderr_fd = options.stderr_fd;
  const char* binary = TALLOWIN_STUDIO_BINARY;
  std::vector<std::string> sanitizer_environment =
      SanitizerEnvironment(options.sanitizer_flags, sanitizer_log_);
  // Holds pointers into environ and into sanitizer_environment, both of which stay alive until
  // execve copies them.
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // DISPLAY is passed on only when with_display is set. The test's own sanitizer variables are
    // dropped because the rebuilt entries replace them.
    if ((options.with_display || std::strncmp(*variable, "DISPLAY=", 8) != 0) &&
        !IsSanitizerVariable(*variable)) {
      environment.push_back(*variable);
    }
  }
  for (std::string& entry : sanitizer_environment) environment.push_back(entry.data());
  environment.push_back(nullptr);
  // execve takes char* const[], hence the const_cast. argv[0] is the binary path.
  char* const arguments[] = {const_cast<char*>(binary), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    // A negative descriptor in the options means writing to the file instead, truncated on each
    // start.
    const int out_fd =
        stdout_fd >= 0 ? stdout_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd =
        stderr_fd >= 0 ? stderr_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
        dup2(err_fd, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0) {
      // The parent sees setup failures as exit code 127 through Reap.
      _exit(127);
    }
    execve(binary, arguments, environment.data());
    _exit(127);
  }
  // With a negative pid_, Reap keeps returning false and the destructor sends nothing.
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << binary;
}

StudioProcess::~StudioProcess() {
  // SIGKILL cannot be caught, so the blocking waitpid that follows returns.
  if (pid_ > 0 && !Reap()) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool StudioProcess::Reap() {
  // A reaped child cannot be waited for again, so the cached code answers every later call.
  if (exit_code_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Death by signal maps to 128 plus the signal number; for example, SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool StudioProcess::WaitForOutput(
    const std::function<bool(const std::string&, const std::string&)>& done,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Read after checking for the end, so that output written just before it is seen.
    const bool ended = Reap();
    if (done(Stdout(), Stderr())) return true;
    // A child that ended without meeting the condition returns false at once instead of waiting
    // for the deadline.
    if (ended || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool StudioProcess::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForOutput([&text](const std::string& out,
                               const std::string&) { return out.find(text) != std::string::npos; },
                       timeout);
}

bool StudioProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForOutput(
      [&text](const std::string&, const std::string& err) {
        return err.find(text) != std::string::npos;
      },
      timeout);
}

void StudioProcess::Signal(int signal_number) {
  // A reaped child is never signalled, since its pid may already belong to another process.
  if (pid_ > 0 && !Reap()) kill(pid_, signal_number);
}

std::optional<int> StudioProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Reap()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  return exit_code_;
}

std::string StudioProcess::Stdout() const { return ReadFile(stdout_path_); }

std::string StudioProcess::Stderr() const { return ReadFile(stderr_path_); }

std::string StudioProcess::SanitizerOutput() const {
  // One log per process that wrote something: "<log>.<pid>".
  const std::string prefix = sanitizer_log_.filename().string() + ".";
  std::vector<std::filesystem::path> logs;
  std::error_code error;
  // With the error_code overload, an unreadable directory yields no entries instead of throwing.
  for (const auto& entry :
       std::filesystem::directory_iterator(sanitizer_log_.parent_path(), error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) logs.push_back(entry.path());
  }
  // Sorting by file name makes the concatenation order repeatable between calls.
  std::sort(logs.begin(), logs.end());
  std::string text;
  for (const std::filesystem::path& log : logs) text += ReadFile(log);
  return text;
}

std::string StudioProcess::Describe() const {
  const std::string status =
      exit_code_ ? "ended with exit code " + std::to_string(*exit_code_) : "still running";
  std::string description = "studio " + status + "\n--- standard output:\n" + Stdout() +
                            "--- standard error:\n" + Stderr();
  // The sanitizer section appears only when some log has content.
  if (const std::string runtime = SanitizerOutput(); !runtime.empty()) {
    description += "--- sanitizer runtime:\n" + runtime;
  }
  return description;
}

}  // namespace tallowin::testing
