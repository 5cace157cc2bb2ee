// The tracker set-up on any set-up file, with the shipped skeleton definition: it either builds
// one bound tracker per entry or ends the process with exit code -1 (a verdict, not a crash).

#include <cstdint>
#include <cstdlib>

#include "body/tracker_setup.h"
#include "fuzz/exit_verdict.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tallowin::fuzz::RequireNoExitOrMinusOne;
  using tallowin::fuzz::RunCatchingExit;
  static tallowin::fuzz::MemoryFile file;
  file.Write(data, size);

  RequireNoExitOrMinusOne(RunCatchingExit([&] {
                            // The run folder (the working directory) holds the skeleton.
                            const tallowin::TrackerSetup setup("./default_human_joints.json",
                                                               file.path());
                            for (const auto& tracker : setup.trackers) {
                              if (!tracker->GetBindingJoint()) std::abort();
                            }
                          }),
                          "the tracker set-up");
  return 0;
}
