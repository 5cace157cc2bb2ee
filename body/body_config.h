#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tallowin {

// The player's body measurements in metres. The field names are also the keys of the player
// configuration file. The initial values are the measurements of an average adult.
struct SimpleParams {
  float ankleHeight = 0.068f;
  float kneeHeight = 0.48f;
  float hipHeight = 0.926f;  // the two hip joints sit 0.02 below this
  float shoulderHeight = 1.377f;
  float neckHeight = 1.437f;
  float headHeight = 1.53f;
  float hipWidth = 0.14f;
  float shoulderWidth = 0.36f;
  float elbowWidth = 0.98f;   // arms stretched sideways
  float carpusWidth = 1.57f;  // arms stretched sideways
  float footLength = 0.15f;
  float toeLength = 0.05f;  // kept for completeness; the rest pose does not use it
};

// Reads the twelve measurements from the JSON object at `path`. All or nothing: a file that
// cannot be opened, is not valid JSON, is not an object, or lacks one of the twelve keys or
// holds something other than a number under one, leaves *params exactly as it was, prints the
// reason on standard error and returns false. Other keys are ignored.
bool LoadSimpleParams(const std::string& path, SimpleParams* params);

// Replaces `config` with the skeleton definition read from `path` and overwrites the
// "rest_pose" entries of the 23 human joints with a T-pose computed from `params` (single
// precision, stored exactly). On failure (cannot open, invalid JSON, top level neither an
// object nor null, "rest_pose" not an object) prints the reason on standard error, returns
// false and leaves `config` untouched.
bool LoadSkeletonConfig(const std::string& path, const SimpleParams& params,
                        nlohmann::json& config);

}  // namespace tallowin
