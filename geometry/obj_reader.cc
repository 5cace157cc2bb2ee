#include "geometry/obj_reader.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tallowin {
namespace {

// Blanks and tabs delimit tokens; a carriage return (CR LF line ends) counts as white space too.
constexpr std::string_view kWhiteSpace = " \t\r\v\f";

// Splits a line into at most max_tokens white-space-delimited tokens.
std::vector<std::string_view> Tokenize(std::string_view line, std::size_t max_tokens) {
  std::vector<std::string_view> tokens;
  std::size_t pos = line.find_first_not_of(kWhiteSpace);
  while (pos != std::string_view::npos && tokens.size() < max_tokens) {
    const std::size_t end = line.find_first_of(kWhiteSpace, pos);
    tokens.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = line.find_first_not_of(kWhiteSpace, end);
  }
  return tokens;
}

// from_chars takes a minus sign but no plus sign: drop a leading '+', refusing "+-".
bool StripPlusSign(std::string_view& token) {
  if (token.empty() || token.front() != '+') return true;
  token.remove_prefix(1);
  return token.empty() || token.front() != '-';
}

// A coordinate: the whole token must be a finite decimal number (sign and exponent allowed).
// from_chars does not depend on the locale and does not throw.
bool ParseCoordinate(std::string_view token, float& value) {
  if (!StripPlusSign(token)) return false;
  const char* const end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// A face corner "i", "i/t", "i//n" or "i/t/n": the position index i is the leading integer of the
// text before the first '/'; reading stops at the first character that is not a digit.
bool ParseIndex(std::string_view token, int& index) {
  token = token.substr(0, token.find('/'));
  if (!StripPlusSign(token)) return false;
  const std::from_chars_result result =
      std::from_chars(token.data(), token.data() + token.size(), index);
  return result.ec == std::errc();  // otherwise no leading integer, or beyond 32 bits
}

void ReportBadLine(const std::string& path, long line_number, const std::string& problem) {
  std::cerr << "failed to read obj file " << path << ": line " << line_number << ": " << problem
            << std::endl;
}

}  // namespace

bool LoadObj(const std::string& path, Eigen::MatrixXf& vertices, Eigen::MatrixXi& faces) {
  std::ifstream file(path);
  if (!file.is_open()) {
    std::cerr << "failed to open file: " << path << std::endl;
    return false;
  }

  // Faces may name vertices defined further down, so the outputs are filled only at the end and
  // every index is checked against the final vertex count.
  std::vector<float> coordinates;
  std::vector<int> indices;            // 0-based, three per face
  std::vector<long> face_line_number;  // one per face, for messages
  std::string line;
  long line_number = 0;
  while (std::getline(file, line)) {
    ++line_number;
    // Only the keyword and the three values after it are ever read.
    const std::vector<std::string_view> tokens = Tokenize(line, 4);
    if (tokens.empty()) continue;
    if (tokens[0] == "v") {
      if (tokens.size() < 4) {
        ReportBadLine(path, line_number, "a vertex needs three coordinates");
        return false;
      }
      for (std::size_t i = 1; i < 4; ++i) {
        float value = 0.0f;
        if (!ParseCoordinate(tokens[i], value)) {
          ReportBadLine(path, line_number,
                        "'" + std::string(tokens[i]) + "' is not a finite decimal number");
          return false;
        }
        coordinates.push_back(value);
      }
    } else if (tokens[0] == "f") {
      if (tokens.size() < 4) {
        ReportBadLine(path, line_number, "a face needs three vertex indices");
        return false;
      }
      for (std::size_t i = 1; i < 4; ++i) {
        int index = 0;
        if (!ParseIndex(tokens[i], index)) {
          ReportBadLine(path, line_number,
                        "'" + std::string(tokens[i]) + "' does not begin with a 32-bit integer");
          return false;
        }
        // Relative (negative) indices are not supported; 0 names no vertex.
        if (index < 1) {
          ReportBadLine(path, line_number,
                        "vertex index " + std::to_string(index) + " is not positive");
          return false;
        }
        indices.push_back(index - 1);
      }
      face_line_number.push_back(line_number);
    }
  }
  if (file.bad()) {
    std::cerr << "failed to read obj file " << path << ": read error" << std::endl;
    return false;
  }

  const std::size_t vertex_count = coordinates.size() / 3;
  const std::size_t face_count = indices.size() / 3;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (static_cast<std::size_t>(indices[k]) >= vertex_count) {
      ReportBadLine(path, face_line_number[k / 3],
                    "vertex index " + std::to_string(indices[k] + 1L) + " is beyond the " +
                        std::to_string(vertex_count) + " vertices of the file");
      return false;
    }
  }

  vertices.resize(static_cast<Eigen::Index>(vertex_count), 3);
  for (std::size_t i = 0; i < vertex_count; ++i) {
    for (int c = 0; c < 3; ++c) vertices(static_cast<Eigen::Index>(i), c) = coordinates[3 * i + c];
  }
  faces.resize(static_cast<Eigen::Index>(face_count), 3);
  for (std::size_t j = 0; j < face_count; ++j) {
    for (int c = 0; c < 3; ++c) faces(static_cast<Eigen::Index>(j), c) = indices[3 * j + c];
  }
  std::cout << "Done reading obj: " << vertex_count << " vertices, " << face_count << " faces\n";
  return true;
}

}  // namespace tallowin
