#include "app/tests/run_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <system_error>

namespace tallowin::testing {

TempRunFolder::TempRunFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tallowin-app-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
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
  std::filesystem::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace tallowin::testing
