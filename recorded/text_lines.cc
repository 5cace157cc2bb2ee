#include "recorded/text_lines.h"

#include <iostream>

namespace tallowin {

TextLines::TextLines(const std::string& path) : path_(path), file_(path) {
  // A directory opens like a file; its first read fails, which peek() shows as a bad stream.
  // An empty file only reaches its end.
  if (file_.is_open()) file_.peek();
  open_ = file_.is_open() && !file_.bad();
}

std::optional<std::string_view> TextLines::Next() {
  if (!open_ || !std::getline(file_, line_)) {
    if (open_ && file_.bad()) {
      std::cerr << "failed to read " << path_ << " after line " << line_number_ << std::endl;
      open_ = false;
    }
    return std::nullopt;
  }
  ++line_number_;
  std::string_view line(line_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void TextLines::ReportBadLine(const std::string& problem) const {
  std::cerr << "stopped reading " << path_ << " at line " << line_number_ << ": " << problem
            << std::endl;
}

}  // namespace tallowin
