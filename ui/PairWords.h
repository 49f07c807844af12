#pragma once
// The engine's words for how a pair ended and where it is ("client
// closed", "relaying") and the routes' names ("direct", "HTTP proxy") in
// the user's language; the log lines and the CSV keep them in English, for
// machines. The protocols' names ("CONNECT", "SOCKS5") are the same in
// every language.
#include <QString>

#include <cstdint>

QString PairEndWords(int32_t reason);
QString PairPhaseWords(int32_t phase);
QString RouteWords(int32_t route);
