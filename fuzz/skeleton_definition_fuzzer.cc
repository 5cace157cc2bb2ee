// The skeleton definition on any bytes, on both roads into the skeleton: the path constructor
// (the tracker set-up's) and the program's start-up (LoadSkeletonConfig writing the rest pose,
// then the skeleton from that document). A definition the reader refuses ends the process with
// exit code -1: a verdict, not a crash. A skeleton it builds is a tree under "root".

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "body/body_config.h"
#include "body/skeleton.h"
#include "fuzz/exit_verdict.h"
#include "fuzz/memory_file.h"

namespace {

void RequireTree(const tallowin::Skeleton& skeleton) {
  if (!skeleton.root || skeleton.root->name != "root") std::abort();
  if (skeleton.depth_first_order.size() != skeleton.joints.size()) std::abort();
  if (skeleton.depth_first_order.front() != skeleton.root) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tallowin::fuzz::RequireNoExitOrMinusOne;
  using tallowin::fuzz::RunCatchingExit;
  static tallowin::fuzz::MemoryFile file;
  file.Write(data, size);

  RequireNoExitOrMinusOne(RunCatchingExit([&] {
                            const tallowin::Skeleton skeleton(file.path());
                            RequireTree(skeleton);
                          }),
                          "the skeleton's path constructor");

  nlohmann::json config = "untouched";
  if (!tallowin::LoadSkeletonConfig(file.path(), tallowin::SimpleParams{}, config)) {
    if (config != "untouched") std::abort();  // a failed read leaves the document as it was
    return 0;
  }
  RequireNoExitOrMinusOne(RunCatchingExit([&] {
                            const tallowin::Skeleton skeleton(config);
                            RequireTree(skeleton);
                          }),
                          "the skeleton from the start-up's document");
  return 0;
}
