#include "recorded/number_scanner.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tallowin {
namespace {

struct ScanCase {
  const char* line;
  bool separated;
  std::vector<double> numbers;  // read before the problem, or all of them
  const char* problem;          // empty when the line reads to its end
};

// Reads numbers until the scanner refuses; a clean line is refused only at its end.
TEST(NumberScanner, ReadsNumbersOrSaysWhereTheLineGoesWrong) {
  const ScanCase cases[] = {
      {"1 -2.5 +3 4e2 -5E-1 .5 6.", false, {1, -2.5, 3, 400, -0.5, 0.5, 6}, ""},
      {" \t1\t\t2  \r", false, {1, 2}, ""},
      {"1,2, 3 ,4 , 5", true, {1, 2, 3, 4, 5}, ""},
      {"1;2|3:4/5", true, {1, 2, 3, 4, 5}, ""},
      {"1 2", true, {1}, "number 2 (column 3): no separator before it"},
      {"1,,2", true, {1}, "number 2 (column 3): ',2' is not a finite decimal number"},
      {"1,", true, {1}, "number 2 (column 3): the line ends before it"},
      {"1 2x 3", false, {1}, "number 2 (column 3): '2x' is not a finite decimal number"},
      {"1,2x,3", true, {1}, "number 2 (column 3): '2x' is not a finite decimal number"},
      {"1 abc", false, {1}, "number 2 (column 3): 'abc' is not a finite decimal number"},
      {"1,2", false, {}, "number 1 (column 1): '1,2' is not a finite decimal number"},
      {"nan 1", false, {}, "number 1 (column 1): 'nan' is not a finite decimal number"},
      {"-inf", false, {}, "number 1 (column 1): '-inf' is not a finite decimal number"},
      {"1e400", false, {}, "number 1 (column 1): '1e400' is not a finite decimal number"},
      {"+-1", false, {}, "number 1 (column 1): '+-1' is not a finite decimal number"},
      {"0x10", false, {}, "number 1 (column 1): '0x10' is not a finite decimal number"},
      {"1.5.2", false, {}, "number 1 (column 1): '1.5.2' is not a finite decimal number"},
      {"   ", false, {}, "number 1 (column 4): the line ends before it"},
      {"", true, {}, "number 1 (column 1): the line ends before it"},
  };
  for (const ScanCase& c : cases) {
    NumberScanner scanner(c.line, c.separated);
    std::vector<double> numbers;
    while (const std::optional<double> number = scanner.Next()) numbers.push_back(*number);
    EXPECT_EQ(numbers, c.numbers) << c.line;
    const std::string problem = scanner.Problem();
    if (*c.problem == '\0') {
      const std::string next = "number " + std::to_string(c.numbers.size() + 1) + " ";
      EXPECT_EQ(problem.rfind(next, 0), 0u) << c.line << ": " << problem;
      EXPECT_NE(problem.find("the line ends before it"), std::string::npos) << c.line;
    } else {
      EXPECT_EQ(problem, c.problem) << c.line;
    }
    EXPECT_FALSE(scanner.Next()) << "a refused line stays refused: " << c.line;
  }
}

// What the standard library reads from the whole of `text`.
std::optional<double> FromChars(const std::string& text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The scanner reads short decimals on a fast path of its own. A double holds every integer of
// up to 15 digits, not every one of 16: longer digit strings must round exactly as the standard
// library does. 16 fraction digits also lie beyond the fast path's powers of ten.
TEST(NumberScanner, LongDecimalsReadAsTheStandardLibraryReadsThem) {
  const std::vector<std::string> table = {
      "123456789012.345",     "-9.99999999999999",     "0.00000000000001",      // 15 digits
      "922332769589.9131",    ".1234567890123456",     "9007199254740993",      // 16
      "-0.5000000000000001",  "1.2345678901234567",    "9007199254740992.5",    // 17
      "1234567890.123456789", "-123456789012345678.9", "0.100000000000000005",  // 19
  };
  for (const std::string& text : table) {
    const std::optional<double> expected = FromChars(text);
    ASSERT_TRUE(expected) << text;
    EXPECT_EQ(NumberScanner(text, false).Next(), expected) << text;
  }

  // Random digit strings with the point anywhere, a fixed seed for a repeatable run.
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<int> digit(0, 9);
  for (const std::size_t digits : {15, 16, 17, 19}) {
    int wrong = 0;
    std::string first_wrong;
    for (int n = 0; n < 20000; ++n) {
      std::string text = n % 2 == 0 ? "" : "-";
      const std::size_t point = random() % (digits + 1);
      for (std::size_t i = 0; i < digits; ++i) {
        if (i == point) text += '.';
        text += static_cast<char>('0' + (i == 0 ? 1 + digit(random) % 9 : digit(random)));
      }
      if (NumberScanner(text, false).Next() != FromChars(text)) {
        if (wrong++ == 0) first_wrong = text;
      }
    }
    EXPECT_EQ(wrong, 0) << digits << " digits, for example " << first_wrong;
  }
}

}  // namespace
}  // namespace tallowin
