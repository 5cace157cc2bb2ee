#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallowin::fuzz {

// An anonymous in-memory file whose path a reader can open like any other: the fuzz input is
// handed to the readers through the file system layer they really use, and nothing is left on
// disk when a run ends, even by a crash. One per reader argument; used on one thread.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the whole content.
  void Write(const std::uint8_t* data, std::size_t size);
  // "/proc/self/fd/<n>": every open starts at the beginning of the current content.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace tallowin::fuzz
