#pragma once
// The connections of a run that failed: how many, and the last one's
// cause in words, for the window's status line and the tray's tip. A
// failure is an end the user did not ask for and the peers did not agree
// on: a connect that failed, a proxy's refusal, a reset, a client refused
// by the filter or the limit. Closes and time-outs are the normal ends.
#include <cstdint>
#include <string>

#include "PairRecords.h"

bool IsFailedEnd(int32_t reason);
// The cause beside how a pair ended, whole: "111 Connection refused",
// "name did not resolve", a proxy's status line (its bytes outside
// printable ASCII and the backslash written as \xHH), "code 91" for a
// SOCKS proxy's reply; empty where the end says it all.
std::string EndedPairCause(const ENDED_PAIR& ended);
std::string EndedPairCause(const ENDED_PAIR& ended);
// How it ended and its cause: "connect failed, 111 Connection refused",
// "proxy refused, HTTP/1.1 407 Proxy Authentication Required", "refused by
// the filter".
std::string FailureText(const ENDED_PAIR& ended);

class CFailureTally {
 public:
  void Note(const ENDED_PAIR& ended);
  // A new run counts from 0.
  void Reset();

  uint64_t Count() const { return m_count; }
  const std::string& Last() const { return m_last; }

 private:
  uint64_t m_count = 0;
  std::string m_last;
};
