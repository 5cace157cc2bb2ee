#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tallowin {

// Writes `text` to a file private to this test and process and returns its path.
inline std::string WriteTempFile(const std::string& name, const std::string& text) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string file_name = "body_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" +
                          info->name() + "_" + name;
  for (char& c : file_name) {
    if (c == '/') c = '_';  // parameterised test names hold slashes
  }
  const std::string path = ::testing::TempDir() + file_name;
  std::ofstream(path) << text;
  return path;
}

inline std::string RunFile(const std::string& name) {
  return std::string(TALLOWIN_RUN_FOLDER) + "/" + name;
}

}  // namespace tallowin
