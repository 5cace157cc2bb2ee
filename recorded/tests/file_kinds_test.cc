// Paths that are there but are no regular file: every reader refuses them at once, as it refuses
// a file it cannot open, without waiting for a writer or reading a device without end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "recorded/imu_data.h"
#include "recorded/joint_frames.h"
#include "recorded/tests/test_files.h"
#include "recorded/tnt_data.h"

namespace tallowin {
namespace {

class FileKindsDeathTest : public testing::Test {
 protected:
  void SetUp() override { testing::GTEST_FLAG(death_test_style) = "fast"; }
};

// Exit codes that the readers' results become in the child.
constexpr int kReturnedTrue = 2;
constexpr int kReturnedFalse = 3;

int ImuExit(const std::string& path) {
  std::vector<ImuSample> samples(1);
  const bool ok = ReadImuData(path, samples, 1.0, 1.0, false);
  return ok || !samples.empty() ? kReturnedTrue : kReturnedFalse;
}

int TntExit(const std::string& quaternion_path, const std::string& acceleration_path) {
  std::vector<TntLine> lines(1);
  const bool ok = ReadTntData(quaternion_path, acceleration_path, lines);
  return ok || !lines.empty() ? kReturnedTrue : kReturnedFalse;
}

int JointFramesExit(const std::string& path) {
  std::vector<double> times;
  std::vector<JointFrame> frames;
  ReadJointFrames(path, 1, times, frames);
  return kReturnedTrue;
}

TEST_F(FileKindsDeathTest, ReadersRefuseFifosAndDevicesWithoutBlocking) {
  const Fifo fifo;
  ASSERT_FALSE(fifo.path().empty());
  const TempFile quaternions("q.txt", "h\nh\nh\n");
  const std::string zero = "/dev/zero";
  const struct {
    const char* what;
    std::function<int()> read;
    int exit_code;
    std::string message;  // regular expression for standard error
  } cases[] = {
      {"IMU data from a FIFO", [&] { return ImuExit(fifo.path()); }, kReturnedFalse,
       "^Could not open imu data file .*/fifo \\(not a regular file\\)\n$"},
      {"IMU data from a device", [&] { return ImuExit(zero); }, kReturnedFalse,
       "^Could not open imu data file /dev/zero \\(not a regular file\\)\n$"},
      {"joint frames from a FIFO", [&] { return JointFramesExit(fifo.path()); }, 1,
       "^failed to open file: .*/fifo \\(not a regular file\\)\n$"},
      {"joint frames from a device", [&] { return JointFramesExit(zero); }, 1,
       "^failed to open file: /dev/zero \\(not a regular file\\)\n$"},
      {"TNT quaternions from a FIFO", [&] { return TntExit(fifo.path(), zero); }, kReturnedFalse,
       "^failed to open TNT quaternion file: .*/fifo \\(not a regular file\\)\n$"},
      {"TNT accelerations from a device", [&] { return TntExit(quaternions.path(), zero); },
       kReturnedFalse,
       "^failed to open TNT acceleration file: /dev/zero \\(not a regular file\\)\n$"},
  };
  for (const auto& c : cases) {
    // A reader that blocks is ended by the alarm, which fails the case instead of the run.
    EXPECT_EXIT(
        {
          alarm(20);
          std::exit(c.read());
        },
        testing::ExitedWithCode(c.exit_code), c.message)
        << c.what;
  }
}

}  // namespace
}  // namespace tallowin
