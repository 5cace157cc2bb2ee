#include "recorded/imu_data.h"

#include <cmath>
#include <iostream>

#include "recorded/number_scanner.h"
#include "recorded/text_lines.h"

namespace tallowin {

bool ReadImuData(const std::string& path, std::vector<ImuSample>& samples, double time_scale,
                 double accel_scale, bool separated) {
  samples.clear();
  TextLines file(path);
  if (!file.IsOpen()) {
    // The message names no path, except for a path that is there but is no regular file.
    std::cerr << "Could not open imu data file "
              << (file.opening() == TextLines::Opening::kNotRegularFile ? path : "")
              << file.RefusalNote() << std::endl;
    return false;
  }
  file.Next();  // header
  while (const std::optional<std::string_view> line = file.Next()) {
    if (line->empty()) break;
    NumberScanner scanner(*line, separated);
    double v[7];  // t, gyro x y z, accel x y z
    if (!scanner.Fill(v, 7)) {
      file.ReportBadLine(scanner.Problem());
      break;
    }
    ImuSample sample;
    sample.t = v[0] * time_scale;
    sample.gyro = Eigen::Vector3d(v[1], v[2], v[3]);
    sample.accel = Eigen::Vector3d(v[4], v[5], v[6]) * accel_scale;
    // A scale can carry a finite number beyond the double range; infinity was not in the file.
    if (!std::isfinite(sample.t) || !sample.accel.allFinite()) {
      file.ReportBadLine("the time or an acceleration is not finite once scaled");
      break;
    }
    samples.push_back(sample);
  }
  std::cout << "Done reading " << samples.size() << " imu data!" << std::endl;
  return true;
}

}  // namespace tallowin
