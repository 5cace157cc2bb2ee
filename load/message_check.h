#pragma once

#include <string>

namespace tallowin::load {

// What is wrong with an outgoing tracker message, or an empty text when it is sound: a JSON
// object whose "trackers" holds three elements, each with a "pos" of three finite numbers and
// a "q" of four finite numbers of unit norm (within 1e-6).
std::string MessageFault(const std::string& message);

}  // namespace tallowin::load
