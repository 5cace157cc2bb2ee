#pragma once

#include <Eigen/Geometry>
#include <string>

namespace tallowin {

// Cell texts of the "Trackers" panel. Battery and temperature arrive from the network as
// floats; a value that is not finite or does not fit an int shows "---".

// Truncated toward zero: 99.9 -> "99".
std::string BatteryText(float battery);
// Rounded to the nearest integer, halves away from zero: 36.5 -> "37", -0.5 -> "-1".
std::string TemperatureText(float temperature);
// The yaw of a quaternion (x, y, z, w) in degrees with one decimal: a +90 degree turn about z
// -> "90.0".
std::string YawText(const Eigen::Quaterniond& orientation);

}  // namespace tallowin
