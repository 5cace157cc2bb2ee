/*
 * Reads a headerless body recording line by line through TextLines, giving each line to a
 * NumberScanner in separated mode for a time and then seven numbers per joint, and appends one
 * time and one frame for each complete line. The first line that is not complete is reported
 * through TextLines and ends the data.
 */
#include "recorded/joint_frames.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "recorded/number_scanner.h"
#include "recorded/text_lines.h"

namespace tallowin {

void ReadJointFrames(const std::string& path, int joint_count, std::vector<double>& times,
                     std::vector<JointFrame>& frames) {
  TextLines file(path);
  if (!file.IsOpen()) {
    std::cerr << "failed to open file: " << path << file.RefusalNote() << std::endl;
    std::exit(1);
  }
  times.clear();
  frames.clear();
  while (const std::optional<std::string_view> line = file.Next()) {
    if (line->empty()) break;
    NumberScanner scanner(*line, /*separated=*/true);
    const std::optional<double> t = scanner.Next();
    JointFrame frame;
    bool complete = t.has_value();
    // The frame grows with the line rather than with the joint count, which the file may not
    // bear out.
    for (int joint = 0; complete && joint < joint_count; ++joint) {
      JointRecord record;
      complete = scanner.Fill(record.data(), 7);
      if (complete) frame.push_back(record);
    }
    if (!complete) {
      file.ReportBadLine(scanner.Problem());
      break;
    }
    // The time and the frame are pushed only after the whole line has been read, so times and
    // frames keep equal lengths and a refused line leaves neither.
    times.push_back(*t);
    frames.push_back(std::move(frame));
  }
  std::cout << "Done loading " << frames.size() << " frames joints data!" << std::endl;
}

}  // namespace tallowin
