#include "recorded/number_scanner.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "recorded/quoted_text.h"

namespace tallowin {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

const char* SkipBlanks(const char* p, const char* last) {
  while (p != last && IsBlank(*p)) ++p;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Printable ASCII that can neither start nor continue a number.
bool IsSeparator(char c) {
  return c > ' ' && c < 0x7f && !IsDigit(c) && !IsLetter(c) && c != '.' && c != '+' && c != '-';
}

const char* ParseWithFromChars(const char* first, const char* last, double& value) {
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(value)) return nullptr;
  return end;
}

constexpr double kPowersOf10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Parses the decimal number at the start of [first, last) (a minus sign allowed, no plus sign);
// returns the end of its text, or nothing when no finite number starts there.
//
// Recorded files hold short plain decimals, and for those the common case is computed directly:
// with at most 15 digits the digits form an integer that a double holds exactly, and so does the
// power of ten, so one division rounds exactly once, to the same double a full parse gives.
// Everything else (exponents, long digit strings) goes through from_chars.
const char* ParseDecimal(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int digit_count = 0;
  int fraction_digits = 0;
  for (; p != last && IsDigit(*p); ++p, ++digit_count) digits = 10 * digits + (*p - '0');
  if (p != last && *p == '.') {
    for (++p; p != last && IsDigit(*p); ++p, ++digit_count, ++fraction_digits) {
      digits = 10 * digits + (*p - '0');
    }
  }
  const bool exponent = p != last && (*p == 'e' || *p == 'E');
  if (digit_count > 0 && digit_count <= 15 && !exponent) {
    const double magnitude = static_cast<double>(digits) / kPowersOf10[fraction_digits];
    value = negative ? -magnitude : magnitude;
    return p;
  }
  return ParseWithFromChars(first, last, value);
}

}  // namespace

NumberScanner::NumberScanner(std::string_view line, bool separated)
    : line_(line), separated_(separated) {}

bool NumberScanner::Fail(const char* what, std::size_t column) {
  problem_ = what;
  problem_column_ = column + 1;
  return false;
}

bool NumberScanner::RefuseNumber(std::size_t start) {
  std::size_t end = start;
  while (end < line_.size() && !IsBlank(line_[end]) &&
         !(separated_ && end > start && IsSeparator(line_[end]))) {
    ++end;
  }
  bad_text_ = line_.substr(start, end - start);
  return Fail("is not a finite decimal number", start);
}

std::optional<double> NumberScanner::Next() {
  double value = 0.0;
  if (!Read(value)) return std::nullopt;
  return value;
}

bool NumberScanner::Read(double& value) {
  constexpr const char* kLineEnds = "the line ends before it";
  if (problem_ != nullptr) return false;
  const char* const begin = line_.data();
  const char* const last = begin + line_.size();
  const char* p = SkipBlanks(begin + pos_, last);
  if (separated_ && numbers_read_ > 0) {
    if (p == last) return Fail(kLineEnds, p - begin);
    if (!IsSeparator(*p)) return Fail("no separator before it", p - begin);
    p = SkipBlanks(p + 1, last);
  }
  if (p == last) return Fail(kLineEnds, p - begin);

  // from_chars takes a minus sign but no plus sign; "+-1" is no number.
  const char* first = p;
  if (*first == '+' && ++first != last && *first == '-') return RefuseNumber(p - begin);
  const char* const end = ParseDecimal(first, last, value);
  if (end == nullptr || !(end == last || IsBlank(*end) || (separated_ && IsSeparator(*end)))) {
    return RefuseNumber(p - begin);
  }
  pos_ = static_cast<std::size_t>(end - begin);
  ++numbers_read_;
  return true;
}

bool NumberScanner::Fill(double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!Read(values[i])) return false;
  }
  return true;
}

std::string NumberScanner::Problem() const {
  if (problem_ == nullptr) return std::string();
  std::string text = "number " + std::to_string(numbers_read_ + 1) + " (column " +
                     std::to_string(problem_column_) + "): ";
  if (!bad_text_.empty()) text += "'" + QuotedInput(bad_text_) + "' ";
  return text + problem_;
}

}  // namespace tallowin
