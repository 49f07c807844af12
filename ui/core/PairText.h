#pragma once
// The live view's and zarnel-relay's texts for pairs and byte counts, one
// form for both. Every byte that came from outside (a proxy's status line,
// a host name from the settings file) is escaped here, so that no line of
// a log is ever broken by one.
#include <cstdint>
#include <string>

#include "RelayServer.h"

// Where the relay sends its pairs: "127.0.0.1:8080", and the way there.
struct PAIR_ROUTE {
  std::string destination;  // AddressOut:PortOut
  std::string proxy;        // ProxyHost:ProxyPort, empty when direct
};

// "example.com:80", "127.0.0.1:80", "[::1]:80": a host setting with its
// port, an IPv6 literal in brackets.
std::string HostPortText(const std::string& host, uint16_t port);
// The route of the run started with `settings`.
PAIR_ROUTE PairRouteOf(const RELAY_SETTINGS& settings);
// The same from the settings a run keeps.
PAIR_ROUTE PairRouteOf(const char* addressOut, uint16_t portOut, int32_t proxyType,
                       const char* proxyHost, uint16_t proxyPort);

// 999 -> "999 B", 1234 -> "1.2 kB", then "MB", "GB", "TB", "PB", "EB"
// (powers of 1000, one decimal below 10, none from 10 on).
std::string FormatBytes(uint64_t bytes);
// The same per second: "1.2 MB/s".
std::string FormatRate(uint64_t bytesPerSecond);
// Digits grouped by threes with thin spaces: "2 345 678 901".
std::string GroupedDigits(uint64_t value);
// A span, cut (never rounded) to its largest units: "850 ms", "1.2 s",
// "42 s", "5 min 3 s", "2 h 5 min", "3 d 4 h".
std::string FormatDuration(int64_t ms);

// "direct", "HTTP proxy", "CONNECT", "SOCKS4", "SOCKS5" for a PROXY_ value.
std::string RouteName(int32_t route);
// "HTTP", "SMTP", "POP3", "TCP" for a PROTOCOL_ value.
std::string ProtocolName(int32_t protocol);

// At most `limit` bytes of `text` (up to its NUL) with every byte outside
// printable ASCII, and the backslash and the double quote, written as
// \xHH; "..." appended when it was cut.
std::string EscapedText(const char* text, size_t size, size_t limit = 80);
// "Connection refused" for an errno value, escaped; 0 is the engine's
// "name did not resolve".
std::string ErrorWords(int32_t error);

// "2026-12-19T03:40:00.123Z" for milliseconds since 1970.
std::string UtcTimeText(int64_t msSinceEpoch);

// One line for an ended pair, without a line end, in a stable form of
// blank-separated key=value fields (values with blanks quoted):
//   2026-12-19T03:40:00.123Z pair=17 client=127.0.0.1:50000
//   dest=127.0.0.1:8080 route=direct protocol=HTTP from_client=1234
//   to_client=5678 duration_ms=1200 end="client closed"
// route is direct, HTTP-proxy, CONNECT, SOCKS4 or SOCKS5, the last four
// with @ProxyHost:ProxyPort; remote=[2001:db8::1]:80, the address connected
// to (or last tried), where the route names a host. Then, where they
// apply: error=111
// error_text="Connection refused" (connect failed, reset; error=0
// error_text="name did not resolve"), error=91 (a SOCKS proxy's reply
// code) and detail="HTTP/1.0 403 Forbidden" (escaped, cut). A client
// refused before it had a pair (id 0) has only the time, client and end.
std::string EndedPairLine(const ENDED_PAIR& ended, const PAIR_ROUTE& route);
// 2026-12-19T03:40:00.123Z dropped=12 note="records of ended pairs lost":
// the engine let them go before they were taken.
std::string DroppedPairsLine(int64_t nowMs, uint64_t dropped);

// The table of open pairs: a header naming the columns, then one row per
// pair, each line ended by LF; the columns two blanks apart at least, as
// wide as their widest cell.
std::string PairTable(const PAIR_INFO* pairs, int count, const PAIR_ROUTE& route);
