#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tallowin::testing {

// A pipe that the test never reads, for one of a studio's standard streams: a terminal held with
// Ctrl+S, or `studio | (sleep 1000)`. Once filled, every further write to it waits. Test thread
// only; both ends are closed on destruction, after the studio has ended.
class UnreadPipe {
 public:
  UnreadPipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~UnreadPipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;

  int write_fd() const { return fds_[1]; }

  void Fill() {
    const int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '#');
    while (write(fds_[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds_[1], F_SETFL, flags);
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace tallowin::testing
