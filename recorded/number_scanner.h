#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// Reads the numbers of one data line of a recorded file from left to right. Numbers are decimal
// ("." as the point, sign and exponent allowed, finite); they are parsed without exceptions and
// whatever the locale. Blanks (space, tab, CR, VT, FF) separate them. With `separated`, every
// number after the first must be preceded by exactly one separator character, with blanks
// allowed around it; a separator is printable punctuation other than '.', '+' and '-', which
// could be read as part of a number.
//
// A number must end at a blank, at the end of the line or (with `separated`) at a separator, so
// "1.5abc" is refused rather than read as 1.5.
class NumberScanner {
 public:
  NumberScanner(std::string_view line, bool separated);

  // The next number, or nothing when the line does not hold one there; Problem() then says why
  // and every later call also gives nothing.
  std::optional<double> Next();
  // Fills values[0 .. count) with the next numbers; false as soon as one is missing.
  bool Fill(double* values, std::size_t count);
  // Why the line was refused, for messages: which number and the column (1-based), and the
  // refused text as QuotedInput shows it.
  std::string Problem() const;

 private:
  // Next() without the optional, which costs the hot loop a store-forwarding stall.
  bool Read(double& value);
  // Record why the line is refused; false.
  bool Fail(const char* what, std::size_t column);
  bool RefuseNumber(std::size_t start);

  std::string_view line_;
  std::size_t pos_ = 0;
  bool separated_;
  std::size_t numbers_read_ = 0;
  const char* problem_ = nullptr;
  std::size_t problem_column_ = 0;
  std::string_view bad_text_;
};

}  // namespace tallowin
