/*
 * Tests TrackerSetup, which builds a Skeleton from one file and reads trackers from a second,
 * binding each tracker to a joint of that skeleton. Good files must yield the trackers in file
 * order, each holding the very joint object of the skeleton. Each tracker also gets one printed
 * line after the skeleton's own printout. Update must reject any sample count other than the
 * number of trackers. Bad files end the process with exit code -1, and the expected messages quote
 * names and JSON with control bytes escaped and long text cut short.
 */
#include "body/tracker_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "recorded/tests/test_files.h"

namespace tallowin {
namespace {

// root -> hips -> spine, at rest along z.
const char kSkeleton[] = R"({
  "joints": ["root", "hips", "spine"],
  "hierarchy": [{"name": "root", "children": ["hips"]}, {"name": "hips", "children": ["spine"]}],
  "rest_pose": {"root": [0, 0, 0], "hips": [0, 0, 1], "spine": [0, 0, 1.3]}})";

// One expected tracker: its name and the joint it must be bound to.
struct Binding {
  std::string name;
  std::string joint;
};

struct GoodCase {
  const char* what;
  std::string config;
  std::vector<Binding> trackers;
};

// A missing, empty or null "trackers" member gives no trackers at all. Names may repeat and
// several trackers may share a joint. An extra "offset" member, even one holding only two numbers,
// does not stop its entry from loading.
const GoodCase kGoodCases[] = {
    {"no trackers member", R"({"other": 1})", {}},
    {"empty trackers", R"({"trackers": []})", {}},
    {"null trackers", R"({"trackers": null})", {}},
    {"duplicates and shared joints in file order",
     R"({"trackers": [{"name": "b", "binding_joint": "spine"},
                      {"name": "a", "binding_joint": "hips", "offset": [1, 2]},
                      {"name": "b", "binding_joint": "hips"},
                      {"name": "root tracker", "binding_joint": "root"}]})",
     {{"b", "spine"}, {"a", "hips"}, {"b", "hips"}, {"root tracker", "root"}}},
};

class TrackerSetupBuild : public testing::TestWithParam<GoodCase> {};

// Each good case loads the shared three-joint skeleton and checks the count, order, names, joint
// identity and printed lines.
TEST_P(TrackerSetupBuild, BindsEveryTrackerToItsJointInFileOrder) {
  const GoodCase& c = GetParam();
  const TempFile skeleton_file("skeleton.json", kSkeleton);
  const TempFile tracker_file("trackers.json", c.config);

  testing::internal::CaptureStdout();
  const TrackerSetup setup(skeleton_file.path(), tracker_file.path());
  const std::string out = testing::internal::GetCapturedStdout();

  // ASSERT, so the loop below never indexes past the trackers that were actually built.
  ASSERT_EQ(setup.trackers.size(), c.trackers.size());
  std::string printed = "Set up trackers ...\n";
  for (std::size_t i = 0; i < c.trackers.size(); ++i) {
    EXPECT_EQ(setup.trackers[i]->GetName(), c.trackers[i].name);
    // The very joint of the skeleton, not a copy of it.
    EXPECT_EQ(setup.trackers[i]->GetBindingJoint(), setup.skeleton->joints.at(c.trackers[i].joint));
    printed +=
        "tracker name: " + c.trackers[i].name + ", binding joint: " + c.trackers[i].joint + "\n";
  }
  // The skeleton prints its own progress first.
  ASSERT_GE(out.size(), printed.size());
  // Only the tail is compared, because the skeleton prints first. That tail must be exactly the
  // set-up header followed by one line per tracker.
  EXPECT_EQ(out.substr(out.size() - printed.size()), printed);
  EXPECT_NE(out.find("finished parsing skeleton configs!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, TrackerSetupBuild, testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(TrackerSetup, NamesAreKeptAsWrittenAndPrintedShort) {
  // The raw name is "a", an escape byte, "[2J" and 100 'x', 105 bytes in all, and it must be
  // stored unaltered.
  const std::string name = "a\x1b[2J" + std::string(100, 'x');
  const TempFile skeleton_file("skeleton.json", kSkeleton);
  const TempFile tracker_file("trackers.json", R"({"trackers": [{"name": "a\u001b[2J)" +
                                                   std::string(100, 'x') +
                                                   R"(", "binding_joint": "hips"}]})");
  testing::internal::CaptureStdout();
  const TrackerSetup setup(skeleton_file.path(), tracker_file.path());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(setup.trackers.size(), 1u);
  EXPECT_EQ(setup.trackers[0]->GetName(), name);
  // The printout keeps the first 80 bytes: "a", the escape byte, "[2J" and 75 'x'. It shows the
  // escape byte as \x1b and then appends "...".
  const std::string printed =
      "tracker name: a\\x1b[2J" + std::string(75, 'x') + "..., binding joint: hips\n";
  ASSERT_GE(out.size(), printed.size());
  EXPECT_EQ(out.substr(out.size() - printed.size()), printed);
}

TEST(TrackerSetup, UpdateTakesExactlyOneSamplePerTracker) {
  const TempFile skeleton_file("skeleton.json", kSkeleton);
  const TempFile none_file("none.json", "{}");
  const TempFile two_file("two.json", R"({"trackers": [{"name": "a", "binding_joint": "hips"},
                                                       {"name": "b", "binding_joint": "spine"}]})");
  testing::internal::CaptureStdout();
  TrackerSetup none(skeleton_file.path(), none_file.path());
  TrackerSetup two(skeleton_file.path(), two_file.path());
  // Ends the capture of both skeletons' printout, so it does not mix with the standard-error
  // checks below.
  testing::internal::GetCapturedStdout();

  testing::internal::CaptureStderr();
  // With no trackers, an empty sample list is the matching count and succeeds.
  EXPECT_TRUE(none.Update({}));
  EXPECT_TRUE(two.Update(std::vector<ImuSample>(2)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::vector<std::shared_ptr<Tracker>> trackers_before = two.trackers;
  // Too few, none and too many samples all fail with the same message and leave the trackers as
  // they were.
  for (std::size_t count : {0, 1, 3}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(two.Update(std::vector<ImuSample>(count))) << count;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "number of input imus != number of trackers!\n")
        << count;
  }
  // After the failed calls, UpdateJoints still sees the same tracker objects with their original
  // bindings.
  two.UpdateJoints();
  EXPECT_EQ(two.trackers, trackers_before);
  EXPECT_EQ(two.trackers[1]->GetBindingJoint(), two.skeleton->joints.at("spine"));
  EXPECT_FALSE(none.Update(std::vector<ImuSample>(1)));
}

// Deep enough that serialising or destroying the nested value by recursion would overflow the
// stack. In the nested-name case, the quoted entry is cut after 80 characters: the 31 of
// {"binding_joint":"hips","name": plus 49 '['.
constexpr int kDeepNesting = 200000;

// `depth` arrays, each the only element of the one around it.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// In the first case, a and b are bound and printed. c names a joint the skeleton lacks and stops
// the set-up, so d is never printed.
struct BadCase {
  const char* what;
  std::string config;   // written to the tracker set-up file
  std::string message;  // regular expression for standard error (standard output joins it)
};

// Each message is a regular expression over standard error, where the death test also sends
// standard output. Printed tracker lines therefore appear before the error, and a trailing $
// checks that nothing follows it.
const BadCase kBadCases[] = {
    {"unknown joint after good entries",
     R"({"trackers": [{"name": "a", "binding_joint": "hips"},
                      {"name": "b", "binding_joint": "spine"},
                      {"name": "c", "binding_joint": "neck"},
                      {"name": "d", "binding_joint": "hips"}]})",
     "tracker name: a, binding joint: hips\ntracker name: b, binding joint: spine\n"
     "can't find the biding joint: neck\n$"},
    {"not JSON", R"({"trackers": [)", "invalid tracker set-up file .*trackers.json: .*parse"},
    {"comments", "// set-up\n{}", "invalid tracker set-up file .*: .*parse"},
    {"top level not an object", R"([{"name": "a", "binding_joint": "hips"}])",
     "the top level is not a JSON object"},
    {"trackers not an array", R"({"trackers": {"name": "a", "binding_joint": "hips"}})",
     "\"trackers\" is not an array"},
    {"entry not an object", R"({"trackers": [{"name": "a", "binding_joint": "hips"}, "b"]})",
     "tracker name: a, binding joint: hips\n.*tracker entry 1 is not an object: \"b\"\n$"},
    {"entry without name", R"({"trackers": [{"binding_joint": "hips"}]})",
     "tracker entry 0 has no string \"name\": \\{\"binding_joint\":\"hips\"\\}"},
    {"name not a string", R"({"trackers": [{"name": 3, "binding_joint": "hips"}]})",
     "tracker entry 0 has no string \"name\""},
    {"entry without binding joint", R"({"trackers": [{"name": "a"}]})",
     "tracker entry 0 has no string \"binding_joint\""},
    {"binding joint not a string", R"({"trackers": [{"name": "a", "binding_joint": ["hips"]}]})",
     "tracker entry 0 has no string \"binding_joint\""},
    {"long entry cut short",
     R"({"trackers": [{"name": "a", "binding_joint": null, "note": ")" + std::string(500, 'x') +
         R"("}]})",
     "has no string \"binding_joint\": .{80}\\.\\.\\.\n$"},
    // Nesting that a recursive serialiser or destructor would overflow the stack on.
    {"deeply nested entry", R"({"trackers": )" + Nested(kDeepNesting) + "}",
     "tracker entry 0 is not an object: \\[{80}\\.\\.\\.\n$"},
    {"deeply nested name",
     R"({"trackers": [{"binding_joint": "hips", "name": )" + Nested(kDeepNesting) + "}]}",
     "has no string \"name\": \\{\"binding_joint\":\"hips\",\"name\":\\[{49}\\.\\.\\.\n$"},
    {"control bytes in a joint name",
     R"({"trackers": [{"name": "a", "binding_joint": "ne\u001b[2Jck\u0000"}]})",
     "can't find the biding joint: ne\\\\x1b\\[2Jck\\\\x00\n$"},
    {"long joint name cut short",
     R"({"trackers": [{"name": "a", "binding_joint": ")" + std::string(500, 'j') + R"("}]})",
     "can't find the biding joint: j{80}\\.\\.\\.\n$"},
    {"parser quoting a long token cut short", R"({"trackers": ")" + std::string(100000, 'x'),
     "invalid tracker set-up file .*trackers\\.json: .{240}\\.\\.\\.\n$"},
};

class TrackerSetupDeathTest : public testing::TestWithParam<BadCase> {
 protected:
  // The fork-only style runs the statement in a copy of this process, so the files are written
  // and removed here alone; the re-executing style would write them again in the child, which
  // never removes them.
  void SetUp() override { testing::GTEST_FLAG(death_test_style) = "fast"; }
};

TEST_P(TrackerSetupDeathTest, EndsWithExitCodeMinusOne) {
  const BadCase& c = GetParam();
  const TempFile skeleton_file("skeleton.json", kSkeleton);
  const TempFile tracker_file("trackers.json", c.config);
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());  // keeps printout and message in one ordered stream
        TrackerSetup setup(skeleton_file.path(), tracker_file.path());
      },
      testing::ExitedWithCode(255), c.message);
}

INSTANTIATE_TEST_SUITE_P(Files, TrackerSetupDeathTest, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST_F(TrackerSetupDeathTest, MissingSetUpFile) {
  const TempFile skeleton_file("skeleton.json", kSkeleton);
  // The ^ and $ anchors require this line to be the whole of standard error.
  EXPECT_EXIT(TrackerSetup(skeleton_file.path(), "/nonexistent/trackers.json"),
              testing::ExitedWithCode(255), "^failed to open file: /nonexistent/trackers.json\n$");
  // A directory opens like a file but cannot be read.
  EXPECT_EXIT(TrackerSetup(skeleton_file.path(), testing::TempDir()), testing::ExitedWithCode(255),
              "^failed to open file: " + testing::TempDir() + "\n$");
}

TEST_F(TrackerSetupDeathTest, SetUpPathThatIsNoRegularFile) {
  const TempFile skeleton_file("skeleton.json", kSkeleton);
  const Fifo fifo;
  ASSERT_FALSE(fifo.path().empty());
  // A FIFO and /dev/zero both open, but both are refused with the same "not a regular file"
  // message.
  for (const std::string& path : {fifo.path(), std::string("/dev/zero")}) {
    // A FIFO without a writer would block the reader: the alarm fails the case instead.
    EXPECT_EXIT(
        {
          alarm(20);
          TrackerSetup(skeleton_file.path(), path);
        },
        testing::ExitedWithCode(255),
        "failed to open file: " + path + " \\(not a regular file\\)\n$");
  }
}

}  // namespace
}  // namespace tallowin
