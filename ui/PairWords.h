#pragma once
// The engine's words for how a pair ended and where it is ("client
// closed", "relaying") in the user's language; the log lines and the CSV
// keep them in English, for machines.
#include <QString>

#include <cstdint>

QString PairEndWords(int32_t reason);
QString PairPhaseWords(int32_t phase);
