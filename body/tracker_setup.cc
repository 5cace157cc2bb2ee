#include "body/tracker_setup.h"

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "body/json_file.h"

namespace tallowin {
namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(-1);
}

[[noreturn]] void FailInvalid(const std::string& path, const std::string& reason) {
  Fail("invalid tracker set-up file " + path + ": " + reason);
}

// An entry as written, cut short where it would flood the console.
std::string Shown(const nlohmann::json& entry) {
  constexpr std::size_t kMostCharacters = 80;
  const std::string text = entry.dump();
  return text.size() <= kMostCharacters ? text : text.substr(0, kMostCharacters) + "...";
}

// The string member `key` of tracker entry `index`, which must be there.
std::string StringMember(const std::string& path, std::size_t index, const nlohmann::json& entry,
                         const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) {
    FailInvalid(path, "tracker entry " + std::to_string(index) + " has no string \"" + key +
                          "\": " + Shown(entry));
  }
  return it->get<std::string>();
}

}  // namespace

TrackerSetup::TrackerSetup(const std::string& skeleton_config_path,
                           const std::string& tracker_config_path)
    : skeleton(std::make_shared<Skeleton>(skeleton_config_path)) {
  std::cout << "Set up trackers ..." << std::endl;
  const JsonFile file = ReadJsonFile(tracker_config_path);
  if (file.status == JsonFile::Status::kCannotOpen) {
    Fail("failed to open file: " + tracker_config_path);
  }
  if (file.status == JsonFile::Status::kInvalid) FailInvalid(tracker_config_path, file.error);
  if (!file.document.is_object()) {
    FailInvalid(tracker_config_path, "the top level is not a JSON object");
  }
  const auto entries = file.document.find("trackers");
  if (entries == file.document.end() || entries->is_null()) return;
  if (!entries->is_array()) FailInvalid(tracker_config_path, "\"trackers\" is not an array");

  for (std::size_t i = 0; i < entries->size(); ++i) {
    const nlohmann::json& entry = (*entries)[i];
    if (!entry.is_object()) {
      FailInvalid(tracker_config_path,
                  "tracker entry " + std::to_string(i) + " is not an object: " + Shown(entry));
    }
    auto tracker =
        std::make_shared<Tracker>(StringMember(tracker_config_path, i, entry, "name"), 0);
    const std::string joint_name = StringMember(tracker_config_path, i, entry, "binding_joint");
    const auto joint = skeleton->joints.find(joint_name);
    if (joint == skeleton->joints.end()) Fail("can't find the biding joint: " + joint_name);
    tracker->SetBindingJoint(joint->second);
    trackers.push_back(tracker);
    tracker->Print();
  }
}

bool TrackerSetup::Update(const std::vector<ImuSample>& samples) {
  if (samples.size() != trackers.size()) {
    std::cerr << "number of input imus != number of trackers!" << std::endl;
    return false;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) trackers[i]->AddImuSample(samples[i]);
  return true;
}

void TrackerSetup::UpdateJoints() const {
  for (const std::shared_ptr<Tracker>& tracker : trackers) {
    [[maybe_unused]] const std::shared_ptr<Joint> joint = tracker->GetBindingJoint();
  }
}

}  // namespace tallowin
