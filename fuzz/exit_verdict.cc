#include "fuzz/exit_verdict.h"

#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Thrown from the wrapped exit: a type of our own that no reader catches.
struct ProcessExit {
  int code;
};

bool catching_exit = false;

}  // namespace

extern "C" [[noreturn]] void __real_exit(int code);

extern "C" [[noreturn]] void __wrap_exit(int code) {
  if (catching_exit) throw ProcessExit{code};
  __real_exit(code);
}

namespace tallowin::fuzz {

namespace {

std::optional<int> RunOnce(const std::function<void()>& reader) {
  catching_exit = true;
  std::optional<int> verdict;
  try {
    reader();
  } catch (const ProcessExit& exit) {
    verdict = exit.code;
  }
  catching_exit = false;
  return verdict;
}

}  // namespace

std::optional<int> RunCatchingExit(const std::function<void()>& reader) {
  // What a reader leaves behind when it ends the process (a half-built skeleton whose joints
  // hold each other) is the process's end, not a leak: the first run is not leak-checked. A run
  // that did not end the process is repeated with the leak check on; the readers are
  // deterministic, so it takes the same path.
  __lsan_disable();
  const std::optional<int> verdict = RunOnce(reader);
  __lsan_enable();
  if (verdict) return verdict;
  if (RunOnce(reader)) {
    std::fprintf(stderr, "fuzz: the reader ended the process on a second run only\n");
    std::abort();
  }
  return std::nullopt;
}

void RequireNoExitOrMinusOne(const std::optional<int>& verdict, const char* reader_name) {
  if (!verdict || *verdict == -1) return;
  std::fprintf(stderr, "fuzz: %s ended the process with exit code %d, not -1\n", reader_name,
               *verdict);
  std::abort();
}

}  // namespace tallowin::fuzz
