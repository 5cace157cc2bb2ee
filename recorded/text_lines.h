#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// A recorded text file read line by line, counting lines for messages. A line ends at LF; a CR
// before the LF is dropped, so CR LF files read like LF files and their empty lines stay empty.
class TextLines {
 public:
  explicit TextLines(const std::string& path);

  // False when the file cannot be opened or read at all (a directory, for example).
  bool IsOpen() const { return open_; }
  // The next line without its line end, valid until the next call; nothing at the end of the
  // file. A read error is reported on standard error and ends the lines like the end of file.
  std::optional<std::string_view> Next();
  // Reports, on standard error, that reading stops at the current line and why.
  void ReportBadLine(const std::string& problem) const;

 private:
  std::string path_;
  std::ifstream file_;
  bool open_ = false;
  std::string line_;
  long line_number_ = 0;
};

}  // namespace tallowin
