#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tallowin {

// The files that WriteTempFile wrote, removed when the test program ends normally or through
// exit(): also in the child process of a death test, which writes its own copy.
class WrittenTempFiles {
 public:
  static void Add(const std::string& path) {
    static WrittenTempFiles files;
    files.paths_.push_back(path);
  }
  ~WrittenTempFiles() {
    for (const std::string& path : paths_) std::remove(path.c_str());
  }

 private:
  std::vector<std::string> paths_;
};

// Writes `text` to a file private to this test and process and returns its path. The file is
// removed when the test program ends.
inline std::string WriteTempFile(const std::string& name, const std::string& text) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string file_name = "body_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" +
                          info->name() + "_" + name;
  for (char& c : file_name) {
    if (c == '/') c = '_';  // parameterised test names hold slashes
  }
  const std::string path = ::testing::TempDir() + file_name;
  std::ofstream(path) << text;
  WrittenTempFiles::Add(path);
  return path;
}

inline std::string RunFile(const std::string& name) {
  return std::string(TALLOWIN_RUN_FOLDER) + "/" + name;
}

}  // namespace tallowin
