#include "FailureTally.h"

#include "PairText.h"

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

std::string FailureText(const ENDED_PAIR& ended) {
  std::string text = PairEndText(ended.reason);
  if (ended.reason == PAIR_END_CONNECT_FAILED || ended.reason == PAIR_END_RESET) {
    text += ended.error == 0 ? ", " : ", " + std::to_string(ended.error) + " ";
    text += ErrorWords(ended.error);
  } else if (ended.detail[0] != '\0') {
    text += ", " + EscapedText(ended.detail, sizeof ended.detail);
  } else if (ended.reason == PAIR_END_PROXY_REFUSED && ended.error != 0) {
    text += ", code " + std::to_string(ended.error);
  }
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
