#include "FailureTally.h"

#include <cstdio>

#include "PairText.h"

namespace {

// Printable bytes as they are (a quote is the CSV's to quote), the rest
// and the backslash as \xHH; nothing cut.
std::string DetailText(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

bool IsFailedEnd(int32_t reason) {
  switch (reason) {
    case PAIR_END_CONNECT_FAILED:
    case PAIR_END_PROXY_REFUSED:
    case PAIR_END_RESET:
    case PAIR_END_FILTERED:
    case PAIR_END_OVER_LIMIT: return true;
    default: return false;
  }
}

std::string EndedPairCause(const ENDED_PAIR& ended) {
  if (ended.reason == PAIR_END_CONNECT_FAILED || ended.reason == PAIR_END_RESET) {
    // 0 is the engine's "name did not resolve", which has no number.
    const std::string words = ErrorWords(ended.error);
    return ended.error == 0 ? words : std::to_string(ended.error) + " " + words;
  }
  if (ended.detail[0] != '\0') return DetailText(ended.detail, sizeof ended.detail);
  if (ended.reason == PAIR_END_PROXY_REFUSED && ended.error != 0) return "code " + std::to_string(ended.error);
  return std::string();
}

std::string FailureText(const ENDED_PAIR& ended) {
  std::string text = PairEndText(ended.reason);
  const std::string cause = EndedPairCause(ended);
  if (!cause.empty()) text += ", " + cause;
  return text;
}

void CFailureTally::Note(const ENDED_PAIR& ended) {
  if (!IsFailedEnd(ended.reason)) return;
  ++m_count;
  m_last = FailureText(ended);
}

void CFailureTally::Reset() {
  m_count = 0;
  m_last.clear();
}
