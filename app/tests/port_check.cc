// Every app test binds the studio's fixed UDP ports, in-process or through the real program. A
// port that another program holds would end the test program at the first bind with nothing
// but "bind failed"; this check names the port before any test starts instead. The test command
// runs these tests in a private network namespace, where the ports are always free.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/tests/udp_helpers.h"

namespace tallowin::testing {
namespace {

constexpr std::uint16_t kStudioPorts[] = {30013, 30014, 30015, 30016, 30017,
                                          30018, 30019, 30020, 30030};

class StudioPortsFree : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string taken;
    for (const std::uint16_t port : kStudioPorts) {
      if (!BoundUdpPort(port).bound()) taken += " " + std::to_string(port);
    }
    if (taken.empty()) return;
    // Every test would end the program at its first bind; better to stop here, named.
    std::cerr << "UDP port(s)" << taken
              << " held by another program (a running studio?): no app test can run. Run the "
                 "tests through scripts/private-network.sh, as the test command does, or stop "
                 "that program."
              << std::endl;
    std::exit(1);
  }
};

[[maybe_unused]] ::testing::Environment* const kStudioPortsFree =
    ::testing::AddGlobalTestEnvironment(new StudioPortsFree);

}  // namespace
}  // namespace tallowin::testing
