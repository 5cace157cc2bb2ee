/*
 * Reads and parses a JSON file into a JsonFile, turning open, read and parse failures into a
 * status instead of an exception.
 */
#include "body/json_file.h"

#include <fstream>
#include <ios>

namespace tallowin {

JsonFile ReadJsonFile(const std::string& path) {
  JsonFile result;
  std::ifstream file(path);
  // The default status is kCannotOpen, so an unopened file returns it with a null document.
  if (!file.is_open()) return result;
  try {
    result.document = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/true,
                                            /*ignore_comments=*/false);
    result.status = JsonFile::Status::kOk;
  } catch (const nlohmann::json::exception& e) {
    result.status = JsonFile::Status::kInvalid;
    result.error = e.what();
  } catch (const std::ios_base::failure&) {
    result.status = JsonFile::Status::kCannotOpen;
  }
  return result;
}

}  // namespace tallowin
