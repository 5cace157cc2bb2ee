#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tallowin::testing {

// A private copy of the shipped run folder (configuration files and assets) in a fresh
// temporary directory: <root>/run, with <root> free for files that the test itself keeps, such
// as captured program output. Removed with everything in it on destruction.
class TempRunFolder {
 public:
  TempRunFolder();
  ~TempRunFolder();
  TempRunFolder(const TempRunFolder&) = delete;
  TempRunFolder& operator=(const TempRunFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& run() const { return run_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path run_;
};

// Makes `folder` the working directory until destruction, then returns to the previous one.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& folder);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  const std::filesystem::path& previous() const { return previous_; }

 private:
  std::filesystem::path previous_;
};

// Takes `names` out of the skeleton definition in `run`: from "joints", from the hierarchy
// (their own entries and their parents' children) and from "rest_pose".
void RemoveJoints(const std::filesystem::path& run, const std::set<std::string>& names);

}  // namespace tallowin::testing
