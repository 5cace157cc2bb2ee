/*
 * Backs each fuzz input with an anonymous memfd that readers open through its /proc/self/fd path;
 * Write truncates it, then refills it with positioned writes.
 */
#include "fuzz/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace tallowin::fuzz {

MemoryFile::MemoryFile() : fd_(memfd_create("fuzz-input", 0)) {
  if (fd_ < 0) {
    std::cerr << "fuzz: memfd_create failed" << std::endl;
    std::abort();
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

void MemoryFile::Write(const std::uint8_t* data, std::size_t size) {
  // Truncating first keeps no tail of a longer earlier input.
  if (ftruncate(fd_, 0) != 0) std::abort();
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
    // Short writes loop on; zero or failure aborts.
    if (n <= 0) std::abort();
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace tallowin::fuzz
