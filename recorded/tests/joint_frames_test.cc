/*
 * Tests ReadJointFrames on small temporary files: each case is read with a given joint count into
 * vectors already filled with unwanted entries, while standard output and standard error are
 * captured. The test then compares the times, each frame's values joined end to end, the "Done
 * loading" line and the stop message. A death test checks that a missing file ends the process
 * with exit code 1.
 */
#include "recorded/joint_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorded/tests/test_files.h"

namespace tallowin {
namespace {

// Each data line is a time followed by seven numbers per joint, so the two-joint case reads 1 + 14
// numbers per line.
struct JointFramesCase {
  const char* what;
  std::string content;
  int joint_count;
  std::vector<double> times;
  std::vector<std::vector<double>> frames;  // all values of a frame, joint after joint
  std::string problem;                      // after "at line ", empty for a clean file
};

// A joint count of zero or below still reads each line's time, ignores the rest of the line and
// gives empty frames. A failing line keeps the lines before it and drops the rest. When the first
// line fails, times and frames both end empty. Columns count from 1: "2,1,2,3" is seven bytes
// long, so its missing fifth number is at column 8.
const JointFramesCase kCases[] = {
    {"two joints, commas and blanks",
     "0.5,1,2,3,4,5,6,7, 8,9,10,11,12,13,14\n1.5;-1;-2;-3;-4;-5;-6;-7;1e1;0;0;0;0;0;.5\n",
     2,
     {0.5, 1.5},
     {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
      {-1, -2, -3, -4, -5, -6, -7, 10, 0, 0, 0, 0, 0, 0.5}},
     ""},
    {"no joints still reads the times", "1\n2,9,9\n", 0, {1, 2}, {{}, {}}, ""},
    {"negative joint count", "3\n", -4, {3}, {{}}, ""},
    {"empty line ends the data, CR LF",
     "1,1,2,3,4,5,6,7\r\n\r\n2,1,2,3,4,5,6,7\r\n",
     1,
     {1},
     {{1, 2, 3, 4, 5, 6, 7}},
     ""},
    {"short line keeps the frames before it",
     "1,1,2,3,4,5,6,7\n2,1,2,3\n3,1,2,3,4,5,6,7\n",
     1,
     {1},
     {{1, 2, 3, 4, 5, 6, 7}},
     "2: number 5 (column 8): the line ends before it"},
    {"joint count beyond the line",
     "1,1,2,3,4,5,6,7\n",
     2147483647,
     {},
     {},
     "1: number 9 (column 16): the line ends before it"},
    {"blank where a separator belongs",
     "1 1,2,3,4,5,6,7\n",
     1,
     {},
     {},
     "1: number 2 (column 3): no separator before it"},
};

class JointFramesRead : public testing::TestWithParam<JointFramesCase> {};

TEST_P(JointFramesRead, KeepsTimesAndFramesOfTheFile) {
  const JointFramesCase& c = GetParam();
  const TempFile file("frames.txt", c.content);
  // Five unwanted entries in each vector show that the reader replaces them rather than appending
  // to them.
  std::vector<double> times(5, 9.0);  // replaced
  std::vector<JointFrame> frames(5);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ReadJointFrames(file.path(), c.joint_count, times, frames);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(times, c.times);
  ASSERT_EQ(frames.size(), c.frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::vector<double> values;
    // The records of a frame are joined end to end, so the comparison checks the values and their
    // order, not how they split into records.
    for (const JointRecord& record : frames[f])
      values.insert(values.end(), record.begin(), record.end());
    EXPECT_EQ(values, c.frames[f]) << "frame " << f;
  }
  // The count is the number of frames kept and is printed even after an early stop, for example 1
  // in the short-line case and 0 when the first line fails.
  EXPECT_EQ(out, "Done loading " + std::to_string(c.frames.size()) + " frames joints data!\n");
  EXPECT_EQ(err, c.problem.empty()
                     ? ""
                     : "stopped reading " + file.path() + " at line " + c.problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, JointFramesRead, testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// The regex anchors require the open failure line to be the whole of standard error.
TEST(JointFramesDeathTest, MissingFileEndsWithExitCodeOne) {
  std::vector<double> times;
  std::vector<JointFrame> frames;
  EXPECT_EXIT(ReadJointFrames("/nonexistent/frames.txt", 1, times, frames),
              testing::ExitedWithCode(1), "^failed to open file: /nonexistent/frames.txt\n$");
}

}  // namespace
}  // namespace tallowin
