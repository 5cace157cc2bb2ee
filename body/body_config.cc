/*
 * Loads the twelve body measurements of SimpleParams from a JSON object, and builds a skeleton
 * definition whose rest pose is a T-pose derived from them. Both loaders read through ReadJsonFile
 * and change their output argument only after every check has passed, so a failure leaves the
 * caller's value as it was. The kMeasurements table drives the reading, pairing each key with the
 * member it fills.
 */
#include "body/body_config.h"

#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

#include "body/json_file.h"

namespace tallowin {
namespace {

// Pairs a file key with a pointer to the SimpleParams member it fills, so one loop reads every
// measurement.
struct Measurement {
  const char* key;
  float SimpleParams::*field;
};

// Record order; also the order in which the file is read.
const std::array<Measurement, 12> kMeasurements = {{
    {"ankleHeight", &SimpleParams::ankleHeight},
    {"kneeHeight", &SimpleParams::kneeHeight},
    {"hipHeight", &SimpleParams::hipHeight},
    {"shoulderHeight", &SimpleParams::shoulderHeight},
    {"neckHeight", &SimpleParams::neckHeight},
    {"headHeight", &SimpleParams::headHeight},
    {"hipWidth", &SimpleParams::hipWidth},
    {"shoulderWidth", &SimpleParams::shoulderWidth},
    {"elbowWidth", &SimpleParams::elbowWidth},
    {"carpusWidth", &SimpleParams::carpusWidth},
    {"footLength", &SimpleParams::footLength},
    {"toeLength", &SimpleParams::toeLength},
}};

// A zero cell of the rest pose is stored as the integer 0, every other one as a real holding
// the single-precision value exactly.
nlohmann::json Real(float value) { return nlohmann::json(static_cast<double>(value)); }

nlohmann::json RestPosition(nlohmann::json x, nlohmann::json y, nlohmann::json z) {
  return nlohmann::json::array({std::move(x), std::move(y), std::move(z)});
}

// Writes the 23 joint entries by assignment, so any other keys already in rest_pose stay. Heights
// give z, half widths give y (positive on the left), and x is 0 or the 1 cm offset.
void WriteRestPose(const SimpleParams& p, nlohmann::json& rest_pose) {
  // Every step is rounded to single precision in the order written; the constants are floats.
  const float d = p.shoulderHeight - p.hipHeight;
  // With the defaults d is about 0.451, so spine, chest and upper chest sit at about 1.016, 1.106
  // and 1.197, one, two and three fifths of the way from hips to shoulders.
  const float spine_z = d / 5.0f + p.hipHeight;
  const float chest_z = (d + d) / 5.0f + p.hipHeight;
  const float upper_chest_z = (d * 3.0f) / 5.0f + p.hipHeight;
  // With the defaults the hip joints sit at about 0.906, at y = 0.07 either side.
  const float leg_hip_z = p.hipHeight - 0.02f;
  const float left_leg_y = p.hipWidth * 0.5f;
  const float right_leg_y = p.hipWidth * -0.5f;
  const nlohmann::json zero = 0;
  const nlohmann::json back = Real(-0.01f);  // torso and arms sit 1 cm behind the hips
  const nlohmann::json shoulder_z = Real(p.shoulderHeight);

  rest_pose["root"] = RestPosition(zero, zero, zero);
  rest_pose["hips"] = RestPosition(zero, zero, Real(p.hipHeight));
  rest_pose["spine"] = RestPosition(back, zero, Real(spine_z));
  rest_pose["chest"] = RestPosition(back, zero, Real(chest_z));
  rest_pose["upper_chest"] = RestPosition(back, zero, Real(upper_chest_z));
  rest_pose["neck"] = RestPosition(back, zero, Real(p.neckHeight));
  rest_pose["head"] = RestPosition(back, zero, Real(p.headHeight));
  rest_pose["left_collar"] = RestPosition(back, Real(0.02f), shoulder_z);
  rest_pose["left_shoulder"] = RestPosition(back, Real(p.shoulderWidth * 0.5f), shoulder_z);
  rest_pose["left_elbow"] = RestPosition(back, Real(p.elbowWidth * 0.5f), shoulder_z);
  rest_pose["left_carpus"] = RestPosition(back, Real(p.carpusWidth * 0.5f), shoulder_z);
  rest_pose["right_collar"] = RestPosition(back, Real(-0.02f), shoulder_z);
  rest_pose["right_shoulder"] = RestPosition(back, Real(p.shoulderWidth * -0.5f), shoulder_z);
  rest_pose["right_elbow"] = RestPosition(back, Real(p.elbowWidth * -0.5f), shoulder_z);
  rest_pose["right_carpus"] = RestPosition(back, Real(p.carpusWidth * -0.5f), shoulder_z);
  rest_pose["left_hip"] = RestPosition(zero, Real(left_leg_y), Real(leg_hip_z));
  rest_pose["left_knee"] = RestPosition(zero, Real(left_leg_y), Real(p.kneeHeight));
  rest_pose["left_ankle"] = RestPosition(zero, Real(left_leg_y), Real(p.ankleHeight));
  // Toes point along +x at footLength, 4 mm above the ground.
  rest_pose["left_toe"] = RestPosition(Real(p.footLength), Real(left_leg_y), Real(0.004f));
  rest_pose["right_hip"] = RestPosition(zero, Real(right_leg_y), Real(leg_hip_z));
  rest_pose["right_knee"] = RestPosition(zero, Real(right_leg_y), Real(p.kneeHeight));
  rest_pose["right_ankle"] = RestPosition(zero, Real(right_leg_y), Real(p.ankleHeight));
  rest_pose["right_toe"] = RestPosition(Real(p.footLength), Real(right_leg_y), Real(0.004f));
}

}  // namespace

bool LoadSimpleParams(const std::string& path, SimpleParams* params) {
  const JsonFile file = ReadJsonFile(path);
  if (file.status == JsonFile::Status::kCannotOpen) {
    std::cerr << "failed to open simple params file path! " << path << "\n";
    return false;
  }
  if (file.status == JsonFile::Status::kInvalid) {
    std::cerr << "simple params file is not valid JSON: " << path << "\n";
    return false;
  }
  const nlohmann::json& document = file.document;
  if (!document.is_object()) {
    std::cerr << "simple params file does not hold a JSON object: " << path << "\n";
    return false;
  }
  // Fill a copy so that a bad key leaves the caller's record exactly as it was.
  SimpleParams read = *params;
  // Keys are read in table order, so the first missing or non-numeric one is the one reported; an
  // integer value passes is_number and is read as a double.
  for (const Measurement& m : kMeasurements) {
    const auto it = document.find(m.key);
    if (it == document.end() || !it->is_number()) {
      std::cerr << "simple params file " << path << ": \"" << m.key
                << (it == document.end() ? "\" is missing" : "\" is not a number") << "\n";
      return false;
    }
    // Converting a double beyond the float range is undefined, so test before narrowing.
    const double value = it->get<double>();
    // The negated test also rejects NaN, for which the comparison is false, and infinity; 3.5e38
    // fails, 3.0e38 passes.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
      std::cerr << "simple params file " << path << ": \"" << m.key << "\" is out of range\n";
      return false;
    }
    read.*m.field = static_cast<float>(value);
  }
  *params = read;
  return true;
}

// Works on a local document and moves it into config only on success, so every early return leaves
// config untouched.
bool LoadSkeletonConfig(const std::string& path, const SimpleParams& params,
                        nlohmann::json& config) {
  JsonFile file = ReadJsonFile(path);
  if (file.status == JsonFile::Status::kCannotOpen) {
    std::cerr << "failed to open default config path!\n";
    return false;
  }
  if (file.status == JsonFile::Status::kInvalid) {
    std::cerr << "skeleton definition is not valid JSON: " << path << "\n";
    return false;
  }
  nlohmann::json& document = file.document;
  // A file holding only null is accepted; indexing it below turns it into an object.
  if (!document.is_object() && !document.is_null()) {
    std::cerr << "skeleton definition does not hold a JSON object: " << path << "\n";
    return false;
  }
  // operator[] inserts a null entry when the key is absent; it is then replaced by an empty object
  // so WriteRestPose has somewhere to write.
  nlohmann::json& rest_pose = document["rest_pose"];
  if (rest_pose.is_null()) rest_pose = nlohmann::json::object();
  if (!rest_pose.is_object()) {
    std::cerr << "skeleton definition " << path << ": \"rest_pose\" is not an object\n";
    return false;
  }
  WriteRestPose(params, rest_pose);
  config = std::move(document);
  return true;
}

}  // namespace tallowin
