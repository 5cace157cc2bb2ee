/*
 * Gives each test its own disposable copy of the shipped run folder, lets a scope switch the
 * working directory into a folder, and edits the copied skeleton JSON to drop joints. A
 * TempRunFolder must exist before RemoveJoints or ScopedWorkingDirectory are pointed at its run().
 * Both destructors use the error_code overloads, so teardown never throws.
 */
#include "app/tests/run_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace tallowin::testing {

TempRunFolder::TempRunFolder() {
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer, and afterwards
  // pattern holds the created folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "tallowin-app-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
    // root_ and run_ stay empty, so the destructor removes nothing.
    return;
  }
  root_ = pattern;
  run_ = root_ / "run";
  std::filesystem::copy(TALLOWIN_RUN_FOLDER, run_, std::filesystem::copy_options::recursive);
}

TempRunFolder::~TempRunFolder() {
  if (root_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  // previous_ is captured in the initializer list before the change, so the destructor can go back
  // to it.
  std::filesystem::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void RemoveJoints(const std::filesystem::path& run, const std::set<std::string>& names) {
  const std::filesystem::path path = run / "default_human_joints.json";
  nlohmann::json config = nlohmann::json::parse(std::ifstream(path));
  const auto removed = [&names](const nlohmann::json& name) {
    // get<std::string> requires every element passed in to be a JSON string.
    return names.count(name.get<std::string>()) > 0;
  };
  auto& joints = config["joints"];
  // Erase-remove over the "joints" array of names.
  joints.erase(std::remove_if(joints.begin(), joints.end(), removed), joints.end());
  auto& hierarchy = config["hierarchy"];
  hierarchy.erase(
      std::remove_if(hierarchy.begin(), hierarchy.end(),
                     [&](const nlohmann::json& entry) { return removed(entry["name"]); }),
      hierarchy.end());
  // A kept parent may still list a removed joint among its children.
  for (auto& entry : hierarchy) {
    auto& children = entry["children"];
    children.erase(std::remove_if(children.begin(), children.end(), removed), children.end());
  }
  // "rest_pose" is keyed by joint name, so it is erased by key.
  for (const std::string& name : names) config["rest_pose"].erase(name);
  // Overwrites the copied file in place with two-space indentation.
  std::ofstream(path) << config.dump(2);
}

}  // namespace tallowin::testing
