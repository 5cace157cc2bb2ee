/*
 * Reads the two TNT files in step. Both files are opened through TextLines and their header lines
 * skipped; then each quaternion line is paired with the next acceleration line, scanned into fixed
 * arrays and turned into one TntLine of ten samples. The end of either file, an empty line or a
 * line that fails to scan ends the loop, and the lines built before it are kept.
 */
#include "recorded/tnt_data.h"

#include <iostream>
#include <optional>

#include "recorded/number_scanner.h"
#include "recorded/text_lines.h"

namespace tallowin {
namespace {

constexpr int kQuaternionHeaderLines = 3;
constexpr int kAccelerationHeaderLines = 2;

// Scans one data line of `file` for `count` numbers; reports the line when it falls short.
bool ScanLine(TextLines& file, std::string_view line, double* values, std::size_t count) {
  NumberScanner scanner(line, /*separated=*/false);
  if (scanner.Fill(values, count)) return true;
  file.ReportBadLine(scanner.Problem());
  return false;
}

}  // namespace

bool ReadTntData(const std::string& quaternion_path, const std::string& acceleration_path,
                 std::vector<TntLine>& lines) {
  // The vector is cleared before opening, so a failed open returns no lines.
  lines.clear();
  TextLines quaternions(quaternion_path);
  TextLines accelerations(acceleration_path);
  if (!quaternions.IsOpen()) {
    std::cerr << "failed to open TNT quaternion file: " << quaternion_path
              << quaternions.RefusalNote() << std::endl;
    return false;
  }
  if (!accelerations.IsOpen()) {
    std::cerr << "failed to open TNT acceleration file: " << acceleration_path
              << accelerations.RefusalNote() << std::endl;
    return false;
  }
  // Header lines are skipped unchecked. A file shorter than its header simply yields no data
  // lines.
  for (int i = 0; i < kQuaternionHeaderLines; ++i) quaternions.Next();
  for (int i = 0; i < kAccelerationHeaderLines; ++i) accelerations.Next();

  double t_s = 0.0;
  double q_wxyz[4 * kTntSensorCount];
  double acc[3 * kTntSensorCount];
  while (true) {
    // The quaternion line is read first, so when that file ends, no acceleration line is consumed.
    const std::optional<std::string_view> q_line = quaternions.Next();
    if (!q_line) break;
    const std::optional<std::string_view> acc_line = accelerations.Next();
    if (!acc_line || q_line->empty() || acc_line->empty()) break;
    // The quaternion line is scanned first. When it fails, the acceleration line is neither
    // scanned nor reported.
    if (!ScanLine(quaternions, *q_line, q_wxyz, 4 * kTntSensorCount) ||
        !ScanLine(accelerations, *acc_line, acc, 3 * kTntSensorCount)) {
      break;
    }
    TntLine line(kTntSensorCount);
    for (int s = 0; s < kTntSensorCount; ++s) {
      const double* q = q_wxyz + 4 * s;
      line[s].t = t_s;
      line[s].q = Eigen::Quaterniond(q[0], q[1], q[2], q[3]);  // constructor takes w, x, y, z
      line[s].acc = Eigen::Vector3d(acc[3 * s], acc[3 * s + 1], acc[3 * s + 2]);
    }
    lines.push_back(std::move(line));
    t_s += kTntStep_s;  // a running sum, not k * step: the recorded times carry its rounding
  }
  return true;
}

}  // namespace tallowin
