#include "recorded/number_scanner.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tallowin
