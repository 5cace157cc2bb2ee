/*
 * Tests the two configuration readers. LoadSkeletonConfig fills a JSON document from a skeleton
 * definition file and writes into it a "rest_pose" table derived from SimpleParams measurements.
 * LoadSimpleParams reads twelve measurements into a SimpleParams record. Every input goes through
 * WriteTempFile, so each case reads a real file. The failure cases check that a false return comes
 * with a message on standard error and leaves the caller's document or record exactly as it was.
 */
#include "body/body_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "body/tests/test_files.h"

namespace tallowin {
namespace {

// Uses EXPECT_TRUE rather than ASSERT, so a failed load still returns the document and the calling
// test can report further mismatches. The default "{}" is an empty object, so the result holds
// little beyond the written rest pose.
nlohmann::json WriteDefaultRestPose(const std::string& definition = "{}",
                                    const SimpleParams& params = SimpleParams()) {
  nlohmann::json config;
  EXPECT_TRUE(LoadSkeletonConfig(WriteTempFile("skeleton.json", definition), params, config));
  return config;
}

// Flattens the twelve measurements in the same order as kAllTwelve, so whole records compare in a
// single EXPECT_EQ.
std::vector<float> Fields(const SimpleParams& p) {
  return {p.ankleHeight, p.kneeHeight,  p.hipHeight,  p.shoulderHeight,
          p.neckHeight,  p.headHeight,  p.hipWidth,   p.shoulderWidth,
          p.elbowWidth,  p.carpusWidth, p.footLength, p.toeLength};
}

TEST(RestPoseWriter, DefaultMeasurementsGiveTheTPoseInSinglePrecision) {
  const nlohmann::json rest = WriteDefaultRestPose()["rest_pose"];
  ASSERT_EQ(rest.size(), 23u);

  struct Expected {
    const char* joint;
    int axis;
    float value;
  };
  // The spine, chest and upper_chest heights step by a fifth of the span from 0.926 to 1.377. That
  // step is (1.377 - 0.926) / 5 = 0.0902, which gives 1.0162, 1.1064 and 1.1966.
  const Expected table[] = {
      {"spine", 2, 1.0162f},    {"chest", 2, 1.1064f},      {"upper_chest", 2, 1.1966f},
      {"left_hip", 2, 0.906f},  {"right_hip", 2, 0.906f},   {"left_shoulder", 1, 0.18f},
      {"left_elbow", 1, 0.49f}, {"left_carpus", 1, 0.785f}, {"left_hip", 1, 0.07f},
      {"right_hip", 1, -0.07f}, {"left_toe", 0, 0.15f},     {"left_toe", 2, 0.004f},
  };
  for (const Expected& e : table) {
    EXPECT_NEAR(rest[e.joint][e.axis].get<double>(), e.value, 1e-6) << e.joint << " " << e.axis;
  }

  // The stored reals are the single-precision results themselves, not their decimal forms.
  EXPECT_EQ(rest["spine"][0].dump(), "-0.009999999776482582");
  EXPECT_EQ(rest["hips"][2].dump(), "0.9259999990463257");
  // Recomputes the spine height with the same float operations. Exact equality therefore requires
  // the writer's arithmetic, and its widening to double, to match this float expression bit for
  // bit.
  EXPECT_EQ(rest["spine"][2].get<double>(), static_cast<double>((1.377f - 0.926f) / 5.0f + 0.926f));
  // Every value must be one of two kinds: an integer that is exactly 0, or a real that survives a
  // round trip through float, which makes it a widened single-precision number. The count pins how
  // many entries are written as integer zeros rather than 0.0.
  int integer_zeros = 0;
  for (const auto& entry : rest.items()) {
    for (const auto& value : entry.value()) {
      if (value.is_number_integer()) {
        EXPECT_EQ(value.get<int>(), 0) << entry.key();
        ++integer_zeros;
      } else {
        EXPECT_TRUE(value.is_number_float()) << entry.key();
        EXPECT_EQ(value.get<double>(), static_cast<double>(value.get<float>())) << entry.key();
      }
    }
  }
  EXPECT_EQ(integer_zeros, 16);
  EXPECT_EQ(rest["root"].dump(), "[0,0,0]");
}

TEST(RestPoseWriter, WritesTheTableEntriesAndKeepsEverythingElse) {
  const nlohmann::json config = WriteDefaultRestPose(
      R"({"joints": ["root"], "extra": 7, "rest_pose": {"tail": [1, 2, 3], "hips": [9, 9, 9]}})");
  EXPECT_EQ(config["extra"], 7);
  EXPECT_EQ(config["joints"], nlohmann::json::array({"root"}));
  // The 23 written entries plus the kept "tail" give 24. "hips" is one of the table's entries, so
  // it is overwritten rather than merged.
  EXPECT_EQ(config["rest_pose"].size(), 24u);
  EXPECT_EQ(config["rest_pose"]["tail"], nlohmann::json::array({1, 2, 3}));
  EXPECT_EQ(config["rest_pose"]["hips"][0], 0);

  // The document is replaced, not merged.
  nlohmann::json reused = {{"stale", true}};
  // A top-level null is accepted, unlike the array and number cases below, and yields a document
  // holding only "rest_pose".
  ASSERT_TRUE(LoadSkeletonConfig(WriteTempFile("b.json", "null"), SimpleParams(), reused));
  EXPECT_EQ(reused.size(), 1u);
  EXPECT_EQ(reused["rest_pose"].size(), 23u);
}

TEST(RestPoseWriter, ToeLengthChangesNothing) {
  SimpleParams long_toes;
  long_toes.toeLength = 3.0f;
  EXPECT_EQ(WriteDefaultRestPose("{}", long_toes).dump(), WriteDefaultRestPose().dump());
}

TEST(LoadSkeletonConfig, RejectsUnusableFilesAndKeepsTheDocument) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"not JSON", R"({"joints": [)"},
      {"comments", "// comment\n{}"},
      {"array top level", "[1, 2]"},
      {"number top level", "3"},
      {"rest_pose array", R"({"rest_pose": [1, 2, 3]})"},
      {"rest_pose string", R"({"rest_pose": "T"})"},
  };
  // Each case starts from a non-empty document, so a partial write or a clear would show up in the
  // final comparison.
  for (const auto& c : cases) {
    nlohmann::json config = {{"keep", 1}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSkeletonConfig(WriteTempFile("s.json", c.text), SimpleParams(), config))
        << c.what;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.what;
    EXPECT_EQ(config, (nlohmann::json{{"keep", 1}})) << c.what;
  }
  // A directory opens like a file but cannot be read.
  for (const std::string& path : {std::string("/nonexistent/skeleton.json"), testing::TempDir()}) {
    nlohmann::json config = {{"keep", 1}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSkeletonConfig(path, SimpleParams(), config)) << path;
    // The open-failure message is exact and carries no path, unlike the one from LoadSimpleParams.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to open default config path!\n");
    EXPECT_EQ(config, (nlohmann::json{{"keep", 1}})) << path;
  }
}

// hipHeight is the JSON integer 1, so loading it checks that integers are accepted as reals.
const nlohmann::json kAllTwelve = {
    {"ankleHeight", 0.1}, {"kneeHeight", 0.5},  {"hipHeight", 1},    {"shoulderHeight", 1.4},
    {"neckHeight", 1.5},  {"headHeight", 1.6},  {"hipWidth", 0.2},   {"shoulderWidth", 0.4},
    {"elbowWidth", 1.1},  {"carpusWidth", 1.6}, {"footLength", 0.2}, {"toeLength", 0.06}};

// Copies the full valid record and sets or adds one key, so each case differs from a good file in
// exactly one place.
nlohmann::json With(const char* key, nlohmann::json value) {
  nlohmann::json params = kAllTwelve;
  params[key] = std::move(value);
  return params;
}

TEST(LoadSimpleParams, ReadsIntegersAsRealsAndIgnoresOtherKeys) {
  SimpleParams params;
  // "armLength" is an extra key with a string value; it must be ignored rather than rejected.
  ASSERT_TRUE(LoadSimpleParams(WriteTempFile("p.json", With("armLength", "long").dump()), &params));
  EXPECT_EQ(params.hipHeight, 1.0f);
  EXPECT_EQ(Fields(params), (std::vector<float>{0.1f, 0.5f, 1.0f, 1.4f, 1.5f, 1.6f, 0.2f, 0.4f,
                                                1.1f, 1.6f, 0.2f, 0.06f}));
}

TEST(LoadSimpleParams, RejectsUnusableFilesAndKeepsTheRecord) {
  // Removing the last key checks that the earlier, valid keys are not committed before the missing
  // one is found.
  nlohmann::json missing_last = kAllTwelve;
  missing_last.erase("toeLength");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not JSON", kAllTwelve.dump().substr(1)},
      {"comments", "// measured today\n" + kAllTwelve.dump()},
      {"array top level", nlohmann::json::array({kAllTwelve}).dump()},
      {"string value", With("toeLength", "0.05").dump()},
      {"boolean value", With("toeLength", true).dump()},
      {"null value", With("hipWidth", nullptr).dump()},
      {"missing key", missing_last.dump()},
      {"out of float range", With("headHeight", 1e300).dump()},
  };
  // The sentinel differs from the defaults in two fields. Either a reset to defaults or a partial
  // load would therefore fail the comparison.
  SimpleParams sentinel;
  sentinel.ankleHeight = 7.0f;
  sentinel.hipHeight = 8.0f;
  for (const auto& c : cases) {
    SimpleParams params = sentinel;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSimpleParams(WriteTempFile("p.json", c.text), &params)) << c.what;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.what;
    EXPECT_EQ(Fields(params), Fields(sentinel)) << c.what;
  }
  // A directory opens like a file but cannot be read.
  for (const std::string& path : {std::string("/nonexistent/player.json"), testing::TempDir()}) {
    SimpleParams params;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSimpleParams(path, &params)) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to open simple params file path! " + path + "\n");
    // On an open failure, a default-constructed record is left at its defaults.
    EXPECT_EQ(Fields(params), Fields(SimpleParams())) << path;
  }
}

}  // namespace
}  // namespace tallowin
