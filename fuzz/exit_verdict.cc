#include "fuzz/exit_verdict.h"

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

std::optional<int> RunCatchingExit(const std::function<void()>& reader) {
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

void RequireNoExitOrMinusOne(const std::optional<int>& verdict, const char* reader_name) {
  if (!verdict || *verdict == -1) return;
  std::fprintf(stderr, "fuzz: %s ended the process with exit code %d, not -1\n", reader_name,
               *verdict);
  std::abort();
}

}  // namespace tallowin::fuzz
