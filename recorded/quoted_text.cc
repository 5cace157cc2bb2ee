#include "recorded/quoted_text.h"

namespace tallowin {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A byte that continues a UTF-8 sequence, 10xxxxxx.
bool IsContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

std::string QuotedInput(std::string_view text, std::size_t most_bytes) {
  std::size_t shown = text.size();
  if (shown > most_bytes) {
    shown = most_bytes;
    // Back to the lead byte, at most three steps: invalid UTF-8 never costs more than that.
    for (int step = 0;
         step < 3 && shown > 0 && IsContinuation(static_cast<unsigned char>(text[shown])); ++step) {
      --shown;
    }
  }
  std::string quoted;
  quoted.reserve(shown + 3);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsControl(c)) {
      constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 0xf];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  if (shown < text.size()) quoted += "...";
  return quoted;
}

}  // namespace tallowin
