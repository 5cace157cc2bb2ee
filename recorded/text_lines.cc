#include "recorded/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

namespace tallowin {
namespace {

// Bytes asked of the file per read, beyond room for the longest line.
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

TextLines::Opening Classify(mode_t mode) {
  if (S_ISREG(mode)) return TextLines::Opening::kOpen;
  if (S_ISDIR(mode)) return TextLines::Opening::kCannotOpen;
  return TextLines::Opening::kNotRegularFile;
}

}  // namespace

TextLines::Opening TextLines::Look(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return Opening::kCannotOpen;
  return Classify(status.st_mode);
}

TextLines::TextLines(const std::string& path) : path_(path) {
  // The path is looked at before it is opened, so that a device is never opened at all; the
  // open itself does not block (a FIFO opened for reading without O_NONBLOCK waits for a
  // writer), and what was opened is checked again in case the path changed in between.
  opening_ = Look(path);
  if (opening_ != Opening::kOpen) return;
  struct stat status;
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0 || fstat(fd_, &status) != 0) {
    opening_ = Opening::kCannotOpen;
    return;
  }
  opening_ = Classify(status.st_mode);
  if (opening_ != Opening::kOpen) return;
  // Room for lines of the usual length; it grows, up to the longest line, when a line needs it.
  capacity_ = kReadBytes;
  buffer_.reset(new char[capacity_]);
}

TextLines::~TextLines() {
  if (fd_ >= 0) close(fd_);
}

bool TextLines::Refill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A line that fills the buffer is at most kMostLineBytes long here, and the largest buffer
  // leaves kReadBytes beyond that.
  if (end_ == capacity_) {
    const std::size_t larger = std::min(2 * capacity_, kMostLineBytes + kReadBytes);
    std::unique_ptr<char[]> grown(new char[larger]);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = larger;
  }
  while (true) {
    const ssize_t n = read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      at_file_end_ = true;
      return true;
    }
    if (errno != EINTR) {
      std::cerr << "failed to read " << path_ << " after line " << line_number_ << std::endl;
      return false;
    }
  }
}

std::optional<std::string_view> TextLines::Next() {
  if (!IsOpen() || ended_) return std::nullopt;
  std::size_t searched = 0;  // bytes after begin_ known to hold no LF
  std::string_view line;
  while (true) {
    const char* const first = buffer_.get() + begin_;
    const auto* lf =
        static_cast<const char*>(std::memchr(first + searched, '\n', end_ - begin_ - searched));
    if (lf != nullptr) {
      line = std::string_view(first, static_cast<std::size_t>(lf - first));
      begin_ += line.size() + 1;
      break;
    }
    searched = end_ - begin_;
    if (at_file_end_ || searched > kMostLineBytes) {
      if (searched == 0) {
        ended_ = true;
        return std::nullopt;
      }
      line = std::string_view(first, searched);  // the last line, without LF
      begin_ = end_;
      break;
    }
    if (!Refill()) {
      ended_ = true;
      return std::nullopt;
    }
  }
  ++line_number_;
  if (line.size() > kMostLineBytes) {
    ReportBadLine("the line is longer than " + std::to_string(kMostLineBytes) + " bytes");
    ended_ = true;
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

const char* TextLines::RefusalNote() const {
  return opening_ == Opening::kNotRegularFile ? " (not a regular file)" : "";
}

void TextLines::ReportBadLine(const std::string& problem) const {
  std::cerr << "stopped reading " << path_ << " at line " << line_number_ << ": " << problem
            << std::endl;
}

}  // namespace tallowin
