#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// A recorded text file read line by line, counting lines for messages. A line ends at LF; a CR
// before the LF is dropped, so CR LF files read like LF files and their empty lines stay empty.
//
// Only regular files are read. A FIFO, a device or a socket is refused without blocking and
// without reading from it (a FIFO without a writer would block for ever, /dev/zero would be read
// until memory runs out); a directory is refused as a file that cannot be opened. A line longer
// than kMostLineBytes is not read whole: it ends the lines with a message naming its number.
class TextLines {
 public:
  // 1 MiB, the longest line read (its CR counted, its LF not); recorded lines hold a few
  // hundred bytes.
  static constexpr std::size_t kMostLineBytes = std::size_t{1} << 20;

  enum class Opening {
    kOpen,
    kCannotOpen,      // missing, not permitted, or a directory
    kNotRegularFile,  // a FIFO, a device or a socket
  };

  explicit TextLines(const std::string& path);
  // How `path` would open, told from its file status without opening it; for readers of other
  // formats that must refuse what is no regular file too.
  static Opening Look(const std::string& path);
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  Opening opening() const { return opening_; }
  bool IsOpen() const { return opening_ == Opening::kOpen; }
  // The next line without its line end, valid until the next call; nothing at the end of the
  // file. A read error or a line beyond kMostLineBytes is reported on standard error and ends
  // the lines like the end of file.
  std::optional<std::string_view> Next();
  // Reports, on standard error, that reading stops at the current line and why.
  void ReportBadLine(const std::string& problem) const;
  // What an open-failure message adds after the path: " (not a regular file)" for such a path,
  // nothing otherwise.
  const char* RefusalNote() const;

 private:
  // Reads more of the file behind the unread bytes; false at the end of the file or on an error
  // (reported).
  bool Refill();

  std::string path_;
  int fd_ = -1;
  Opening opening_ = Opening::kCannotOpen;
  bool ended_ = false;  // no more lines: end of file seen and all given out, or stopped
  bool at_file_end_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  long line_number_ = 0;
};

}  // namespace tallowin
