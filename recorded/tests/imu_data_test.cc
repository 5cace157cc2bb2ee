/*
 * Runs ReadImuData on temporary files made by TempFile and checks the samples it keeps, its result
 * and the exact text on standard output and standard error. A table of cases drives one
 * parameterized test. Each case gives the file content, the separated flag, the rows expected at
 * scale 1 and the line-number part of the report. Two more tests cover scaling with overflow and
 * files that cannot be read.
 */
#include "recorded/imu_data.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "recorded/tests/test_files.h"
#include "recorded/text_lines.h"

namespace tallowin {
namespace {

using Row = std::array<double, 7>;  // t, gyro x y z, accel x y z as the reader should store them

// Samples are compared with exact equality, so each expected value must be the very double the
// reader makes from its text.
struct ImuCase {
  const char* what;
  std::string content;
  bool separated;
  std::vector<Row> samples;
  std::string problem;  // what stderr reports after "at line ", empty for a clean file
};

// Worked columns: in "2 0 0" the line ends at index 5, so number 4 fails at column 6. The quoted
// case refuses 204 bytes; QuotedInput keeps 80 of them (ESC, "[2J" and 76 x), escapes ESC as \x1b
// and adds "...". "1 0 0 0 0 0 0" is 13 bytes, so the padded line is exactly kMostLineBytes long
// and is read, while one byte more ends the data.
const ImuCase kCases[] = {
    {"header only", "time gx gy gz ax ay az\n", false, {}, ""},
    {"empty file", "", false, {}, ""},
    {"blanks and tabs, signs, exponents, last line without line end",
     "header\n1 2 3 4 5 6 7\n-1e-3\t+0.5  -2E1 .25 0 0 -9.5",
     false,
     {{1, 2, 3, 4, 5, 6, 7}, {-1e-3, 0.5, -20, 0.25, 0, 0, -9.5}},
     ""},
    {"commas", "h\n1000,0.1,0.2,0.3,1,0,0\n", true, {{1000, 0.1, 0.2, 0.3, 1, 0, 0}}, ""},
    {"commas with blanks",
     "h\n1000, 0.1 ,0.2 , 0.3,\t1,0,0\n",
     true,
     {{1000, 0.1, 0.2, 0.3, 1, 0, 0}},
     ""},
    {"empty line ends the data",
     "h\n1 0 0 0 0 0 0\n\n2 0 0 0 0 0 0\n",
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     ""},
    {"CR LF reads like LF",
     "h\r\n1,0,0,0,0,0,7\r\n\r\n2,0,0,0,0,0,0\r\n",
     true,
     {{1, 0, 0, 0, 0, 0, 7}},
     ""},
    {"short line",
     "h\n1 0 0 0 0 0 0\n2 0 0\n3 0 0 0 0 0 0\n",
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     "3: number 4 (column 6): the line ends before it"},
    {"garbled line",
     "h\n1 0 0 0 0 0 0\n2 0 zero 0 0 0 0\n",
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     "3: number 3 (column 5): 'zero' is not a finite decimal number"},
    {"blank where a separator belongs",
     "h\n1000 0.1 0.2 0.3 1 0 0\n",
     true,
     {},
     "2: number 2 (column 6): no separator before it"},
    {"line of blanks",
     "h\n1 0 0 0 0 0 0\n  \n",
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     "3: number 1 (column 3): the line ends before it"},
    {"refused text quoted short with control bytes escaped",
     "h\n1 0 \x1b[2J" + std::string(200, 'x') + " 0 0 0 0\n",
     false,
     {},
     "2: number 3 (column 5): '\\x1b[2J" + std::string(76, 'x') +
         "...' is not a finite decimal number"},
    {"line of the longest length read",
     "h\n1 0 0 0 0 0 0" + std::string(TextLines::kMostLineBytes - 13, ' ') + "\n",
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     ""},
    {"line beyond the longest length read",
     "h\n1 0 0 0 0 0 0\n" + std::string(TextLines::kMostLineBytes + 1, ' ') + "\n2 0 0 0 0 0 0\n",
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     "3: the line is longer than 1048576 bytes"},
    {"last line beyond the longest length read, without line end",
     "h\n1 0 0 0 0 0 0\n" + std::string(TextLines::kMostLineBytes + 1, '0'),
     false,
     {{1, 0, 0, 0, 0, 0, 0}},
     "3: the line is longer than 1048576 bytes"},
};

class ImuDataRead : public testing::TestWithParam<ImuCase> {};

TEST_P(ImuDataRead, KeepsTheSamplesOfTheFileAndReportsWhereItStops) {
  const ImuCase& c = GetParam();
  const TempFile file("imu.txt", c.content);
  // Starting with three samples shows that the reader replaces the vector rather than appending to
  // it.
  std::vector<ImuSample> samples(3);  // replaced

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = ReadImuData(file.path(), samples, 1.0, 1.0, c.separated);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();

  // Every case expects true: a refused line ends the data but does not fail the read.
  EXPECT_TRUE(ok);
  ASSERT_EQ(samples.size(), c.samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const ImuSample& s = samples[i];
    EXPECT_EQ((Row{s.t, s.gyro.x(), s.gyro.y(), s.gyro.z(), s.accel.x(), s.accel.y(), s.accel.z()}),
              c.samples[i])
        << "sample " << i;
  }
  EXPECT_EQ(out, "Done reading " + std::to_string(c.samples.size()) + " imu data!\n");
  if (c.problem.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(err, "stopped reading " + file.path() + " at line " + c.problem + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ImuDataRead, testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(ImuData, ScalesTimeAndAccelerationButNotAngularRate) {
  // The second line would overflow once scaled: it ends the data.
  const TempFile file("imu.txt", "t g a\n1000 0.1 0.2 0.3 1 0 0\n2000 0 0 0 0 1e308 0\n");
  std::vector<ImuSample> samples;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ReadImuData(file.path(), samples, 0.001, 9.81, false));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "stopped reading " + file.path() +
                " at line 3: the time or an acceleration is not finite once scaled\n");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].t, 1.0);
  EXPECT_EQ(samples[0].gyro, Eigen::Vector3d(0.1, 0.2, 0.3));
  EXPECT_EQ(samples[0].accel, Eigen::Vector3d(9.81, 0, 0));
}

TEST(ImuData, FileThatCannotBeReadGivesFalseAndNoSamples) {
  // A directory opens like a file but cannot be read.
  for (const std::string& path : {std::string("/nonexistent/imu.txt"), testing::TempDir()}) {
    // Starting with two samples shows that a failed open still leaves the vector empty.
    std::vector<ImuSample> samples(2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadImuData(path, samples, 1.0, 1.0, false)) << path;
    // Neither failure adds a path or a note after the fixed text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open imu data file \n") << path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
    EXPECT_TRUE(samples.empty()) << path;
  }
}

}  // namespace
}  // namespace tallowin
