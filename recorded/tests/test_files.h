#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tallowin {

// A file in the test's temporary folder, written byte for byte and removed with the object. The
// name holds the process id and a counter, so parallel test runs never share a file.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& content)
      : path_(::testing::TempDir() + "tallowin_" + std::to_string(getpid()) + "_" +
              std::to_string(NextNumber()) + "_" + name) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  static int NextNumber() {
    static int number = 0;
    return ++number;
  }

  std::string path_;
};

// A FIFO without a writer in a folder of its own, both removed with the object.
class Fifo {
 public:
  Fifo() {
    std::string folder = ::testing::TempDir() + "tallowin_fifo_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    path_ = folder_ + "/fifo";
    if (mkfifo(path_.c_str(), 0600) != 0) path_.clear();
  }
  ~Fifo() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// A test name made of the case's description: every character that is not a letter or a digit
// becomes '_'.
inline std::string CaseName(std::string what) {
  for (char& c : what) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return what;
}

}  // namespace tallowin
