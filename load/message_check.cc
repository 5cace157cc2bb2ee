/*
 * Judges one outgoing tracker message and returns its first fault as text, or an empty text when
 * it passes. MessageFault parses without exceptions, then checks the top object, the count of
 * "trackers", and each element's "pos" and "q" in order, stopping at the first failure;
 * FiniteNumbers is the shared check of shape and finiteness.
 */
#include "load/message_check.h"

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>

namespace tallowin::load {
namespace {

// A unit quaternion written as shortest round-trip decimals, from the solve's doubles: far
// below this when sound, far above it when not.
constexpr double kUnitTolerance = 1e-6;

// Fails on anything but an array of exactly count finite numbers; a missing key arrives here as
// null and fails too.
bool FiniteNumbers(const nlohmann::json& array, std::size_t count) {
  if (!array.is_array() || array.size() != count) return false;
  for (const nlohmann::json& value : array) {
    if (!value.is_number() || !std::isfinite(value.get<double>())) return false;
  }
  return true;
}

}  // namespace

std::string MessageFault(const std::string& message) {
  const nlohmann::json document =
      nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text yields a discarded value rather than throwing.
  if (document.is_discarded() || !document.is_object()) return "not a JSON object";
  const auto trackers = document.find("trackers");
  if (trackers == document.end() || !trackers->is_array() || trackers->size() != 3) {
    return "not three tracker elements";
  }
  for (const nlohmann::json& element : *trackers) {
    if (!element.is_object()) return "a tracker element that is not an object";
    if (!FiniteNumbers(element.value("pos", nlohmann::json()), 3)) {
      return "a position that is not three finite numbers";
    }
    const nlohmann::json q = element.value("q", nlohmann::json());
    if (!FiniteNumbers(q, 4)) return "a quaternion that is not four finite numbers";
    double squared_norm = 0.0;
    for (const nlohmann::json& value : q) squared_norm += value.get<double>() * value.get<double>();
    // [0.5, 0.5, 0.5, 0.5] has norm 1 and passes; [1, 0, 0, 0.01] has norm about 1.00005 and
    // fails.
    if (std::abs(std::sqrt(squared_norm) - 1.0) > kUnitTolerance) {
      return "a quaternion that is not a unit quaternion";
    }
  }
  return "";
}

}  // namespace tallowin::load
