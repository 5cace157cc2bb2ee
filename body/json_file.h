#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tallowin {

// A configuration file read whole into a JSON document, without throwing.
struct JsonFile {
  enum class Status { kOk, kCannotOpen, kInvalid };
  Status status = Status::kCannotOpen;
  nlohmann::json document;  // null unless kOk
  std::string error;        // the parser's words when kInvalid
};

// kCannotOpen covers a path that opens but cannot be read, such as a directory (its stream
// buffer throws on the first read). Comments are not accepted.
JsonFile ReadJsonFile(const std::string& path);

}  // namespace tallowin
