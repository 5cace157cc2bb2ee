/*
 * Tests ReadTntData on generated quaternion and acceleration files in which every value encodes
 * its line and sensor. The helpers write header lines, then data lines, and ReadPair captures both
 * output streams around one read into a vector that holds stale entries. The cases cover pairing
 * up to the shorter file, times built by running sums, the w-last storage of quaternions, stops
 * that keep earlier lines, and missing files.
 */
#include "recorded/tnt_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorded/tests/test_files.h"

namespace tallowin {
namespace {

// Sensor s on data line k: quaternion w x y z = (1 + k, 0.1 s, 0.2 s, 0.3 s) and acceleration
// (k, s, -s), so every stored value shows where it came from.
std::string QuaternionLine(int k) {
  // Single blanks, a tab and double blanks all appear, so any run of blanks must act as one
  // separator. std::to_string prints six decimals, for example 0.1 * 3 as "0.300000".
  std::string line;
  for (int s = 0; s < kTntSensorCount; ++s) {
    line += std::to_string(1 + k) + " " + std::to_string(0.1 * s) + " " + std::to_string(0.2 * s) +
            "\t" + std::to_string(0.3 * s) + "  ";
  }
  return line + "\n";
}

std::string AccelerationLine(int k) {
  std::string line;
  for (int s = 0; s < kTntSensorCount; ++s) {
    line += std::to_string(k) + " " + std::to_string(s) + " " + std::to_string(-s) + " ";
  }
  return line + "\n";
}

std::string QuaternionFile(int data_lines) {
  // There are three header lines because the reader skips that many. Their text is never parsed.
  std::string text = "h1\nh2\nh3\n";
  for (int k = 0; k < data_lines; ++k) text += QuaternionLine(k);
  return text;
}

std::string AccelerationFile(int data_lines) {
  // The acceleration file has two header lines, one fewer than the quaternion file.
  std::string text = "h1\nh2\n";
  for (int k = 0; k < data_lines; ++k) text += AccelerationLine(k);
  return text;
}

struct Read {
  bool ok;
  std::vector<TntLine> lines;
  std::string out;
  std::string err;
};

Read ReadPair(const std::string& quaternion_path, const std::string& acceleration_path) {
  // Two stale entries make a reader that appends instead of replacing fail the size checks.
  Read read{false, std::vector<TntLine>(2), "", ""};  // lines are replaced
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  read.ok = ReadTntData(quaternion_path, acceleration_path, read.lines);
  read.err = testing::internal::GetCapturedStderr();
  read.out = testing::internal::GetCapturedStdout();
  return read;
}

TEST(TntData, PairsLinesOfBothFilesOnRunningSumTimes) {
  // With five quaternion lines against four acceleration lines, the read ends when the
  // acceleration file runs out, so four lines come out.
  const TempFile quaternions("q.txt", QuaternionFile(5));
  const TempFile accelerations("a.txt", AccelerationFile(4));
  const Read read = ReadPair(quaternions.path(), accelerations.path());

  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.out, "");
  EXPECT_EQ(read.err, "");
  ASSERT_EQ(read.lines.size(), 4u);
  const double times[] = {0.0, 0.02, 0.04, 0.06};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(read.lines[k].size(), static_cast<std::size_t>(kTntSensorCount));
    for (int s = 0; s < kTntSensorCount; ++s) {
      const TntSample& sample = read.lines[k][s];
      EXPECT_EQ(sample.t, times[k]);
      // Written w x y z, stored x y z w.
      EXPECT_TRUE(sample.q.coeffs().isApprox(Eigen::Vector4d(0.1 * s, 0.2 * s, 0.3 * s, 1 + k)))
          << "line " << k << " sensor " << s << ": " << sample.q.coeffs().transpose();
      // The accelerations are small integers, which read exactly, so exact equality is expected.
      EXPECT_EQ(sample.acc, Eigen::Vector3d(k, s, -s)) << "line " << k << " sensor " << s;
    }
  }
}

TEST(TntData, TimesAreRunningSumsNotProducts) {
  const TempFile quaternions("q.txt", QuaternionFile(11));
  const TempFile accelerations("a.txt", AccelerationFile(11));
  const Read read = ReadPair(quaternions.path(), accelerations.path());
  ASSERT_EQ(read.lines.size(), 11u);
  // These values come from adding 0.02 repeatedly. The last time differs from 10 * 0.02, which a
  // reader multiplying the step would store.
  EXPECT_EQ(read.lines[6][0].t, 0.12000000000000001);
  EXPECT_EQ(read.lines[10][9].t, 0.19999999999999998);
  EXPECT_NE(read.lines[10][9].t, 10 * 0.02);
}

TEST(TntData, IdentityGroupIsWOne) {
  std::string q_line;
  // Every sensor gets the identity, w = 1. Sensor 3 then shows w in the last slot of coeffs().
  for (int s = 0; s < kTntSensorCount; ++s) q_line += "1 0 0 0 ";
  const TempFile quaternions("q.txt", "h\nh\nh\n" + q_line + "\n");
  const TempFile accelerations("a.txt", AccelerationFile(1));
  const Read read = ReadPair(quaternions.path(), accelerations.path());
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0][3].q.coeffs(), Eigen::Vector4d(0, 0, 0, 1));
}

struct StopCase {
  const char* what;
  std::string quaternions;
  std::string accelerations;
  std::size_t lines;
  const char* bad_file;  // "q", "a" or "" for a clean stop
  const char* problem;   // after "at line "
};

// The second data line of each file, spoilt in several ways.
const StopCase kStops[] = {
    {"empty quaternion line", QuaternionFile(1) + "\n" + QuaternionLine(2), AccelerationFile(3), 1,
     "", ""},
    {"empty acceleration line", QuaternionFile(3), AccelerationFile(1) + "\n" + AccelerationLine(2),
     1, "", ""},
    {"CR LF with an empty line",
     "h\r\nh\r\nh\r\n" + QuaternionLine(0).insert(QuaternionLine(0).size() - 1, "\r") + "\r\n",
     AccelerationFile(3), 1, "", ""},
    {"short quaternion line", QuaternionFile(1) + "1 0 0 0\n", AccelerationFile(3), 1, "q",
     "5: number 5 (column 8): the line ends before it"},
    {"garbled acceleration line", QuaternionFile(3), AccelerationFile(1) + "0 0 O 0\n", 1, "a",
     "4: number 3 (column 5): 'O' is not a finite decimal number"},
};

class TntDataStop : public testing::TestWithParam<StopCase> {};

// A stop after a bad line still returns true. Only an open failure gives false.
TEST_P(TntDataStop, KeepsTheLinesBeforeAndReportsAFaultyOne) {
  const StopCase& c = GetParam();
  const TempFile quaternions("q.txt", c.quaternions);
  const TempFile accelerations("a.txt", c.accelerations);
  const Read read = ReadPair(quaternions.path(), accelerations.path());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.lines.size(), c.lines);
  const std::string bad_file = c.bad_file;
  // For a clean stop the chosen path does not matter, since the expected message is empty.
  const std::string bad_path = bad_file == "q" ? quaternions.path() : accelerations.path();
  EXPECT_EQ(read.err,
            bad_file.empty() ? "" : "stopped reading " + bad_path + " at line " + c.problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, TntDataStop, testing::ValuesIn(kStops),
                         [](const auto& info) { return CaseName(info.param.what); });

// Even though the quaternion file opens, a missing acceleration file gives false, empty lines and
// a single message.
TEST(TntData, MissingFileGivesFalseAndNoLines) {
  const TempFile present("q.txt", QuaternionFile(1));
  const Read no_acceleration = ReadPair(present.path(), "/nonexistent/a.txt");
  EXPECT_FALSE(no_acceleration.ok);
  EXPECT_TRUE(no_acceleration.lines.empty());
  EXPECT_EQ(no_acceleration.err, "failed to open TNT acceleration file: /nonexistent/a.txt\n");

  // Both missing: the quaternion file is checked first.
  const Read neither = ReadPair("/nonexistent/q.txt", "/nonexistent/a.txt");
  EXPECT_FALSE(neither.ok);
  EXPECT_TRUE(neither.lines.empty());
  EXPECT_EQ(neither.err, "failed to open TNT quaternion file: /nonexistent/q.txt\n");
}

}  // namespace
}  // namespace tallowin
