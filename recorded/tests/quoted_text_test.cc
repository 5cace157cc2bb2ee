/*
 * Checks that QuotedInput shows at most 80 bytes of its input by default, writes control bytes and
 * DEL as \xNN, keeps UTF-8 sequences whole and marks a cut with "...".
 */
#include "recorded/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowin {
namespace {

using namespace std::string_literals;

TEST(QuotedInput, ShowsAShortPrefixWithControlBytesEscaped) {
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"short text as it is", "1.5abc", "1.5abc"},
      {"empty", "", ""},
      {"exactly the limit", std::string(80, 'a'), std::string(80, 'a')},
      {"one byte beyond", std::string(81, 'a'), std::string(80, 'a') + "..."},
      {"control bytes", "a\0b\x1b[2J\n\t\x7f"s, "a\\x00b\\x1b[2J\\x0a\\x09\\x7f"},
      {"UTF-8 kept whole",
       "gr\xc3\xbc\xc3\x9f"
       "e",
       "gr\xc3\xbc\xc3\x9f"
       "e"},
      {"no UTF-8 sequence split at the cut", std::string(79, 'a') + "\xc3\xa9" + "b",
       std::string(79, 'a') + "..."},
      {"escapes count once against the limit", std::string(1 << 20, '\x1b'),
       [] {
         // The limit counts input bytes, not output characters: a megabyte of ESC shows 80
         // four-character escapes. For the UTF-8 cut, 79 'a' and a two-byte é would reach 81
         // bytes, so the cut falls before the é.
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\\x1b";
         return s + "...";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedInput(c.text), c.shown) << c.what;
  // A second argument replaces the limit of 80.
  EXPECT_EQ(QuotedInput("abcdef", 3), "abc...");
}

}  // namespace
}  // namespace tallowin
