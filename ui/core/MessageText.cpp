/*
 * Builds a message's English text in one pass over the source, copying its bytes and putting
 * values in at the markers.
 */
#include "MessageText.h"

std::string MESSAGE_TEXT::English() const { return FillPlaceholders(source, values); }

std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& values) {
  std::string filled;
  filled.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const size_t index = static_cast<size_t>(next - '1');
    if (text[i] == '%' && next >= '1' && next <= '9' && index < values.size()) {
      filled += values[index];
      // Passes over the digit, which would otherwise follow the value.
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}
