#pragma once

#include <functional>
#include <optional>

namespace tallowin::fuzz {

// Some readers end the process by design (a skeleton definition or a tracker set-up that cannot
// be used: exit code -1). libFuzzer counts every exit as a crash, so a target links with
// -Wl,--wrap=exit and runs such a reader here: an exit inside `reader` comes back as its code,
// with the reader's stack unwound (its destructors run, nothing leaks), and the fuzz run goes
// on. Exits anywhere else, libFuzzer's own included, stay real exits.
//
// Sound only where the call of exit sits in a frame without cleanups (a helper such as
// "print, then exit"): a frame that calls exit itself is left without running its
// destructors, since exit cannot throw as far as its caller's compiler knows. What an exit
// leaves behind is not leak-checked (the process would have ended); a reader that returns is
// run a second time with the leak check on.
//
// Fuzzing thread only.
std::optional<int> RunCatchingExit(const std::function<void()>& reader);

// Traps (a crash for libFuzzer) unless `verdict` is no exit or exit code -1.
void RequireNoExitOrMinusOne(const std::optional<int>& verdict, const char* reader_name);

}  // namespace tallowin::fuzz
