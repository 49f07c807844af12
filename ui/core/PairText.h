#pragma once
// The live view's and zarnel-relay's texts for pairs and byte counts, one
// form for both. Every byte that came from outside (a proxy's status line)
// is escaped here, so that no line of a log is ever broken by one.
#include <cstdint>
#include <string>

#include "RelayServer.h"

// Where the relay sends its pairs: "127.0.0.1:8080", and the way there.
struct PAIR_ROUTE {
  std::string destination;  // AddressOut:PortOut
  std::string proxy;        // ProxyHost:ProxyPort, empty when direct
};

// 1234 -> "1234 B", then "1.2 kB", "1.2 MB", "1.2 GB", "1.2 TB" (powers of
// 1000, one decimal below 10, none above).
std::string FormatBytes(uint64_t bytes);
// The same per second: "1.2 MB/s".
std::string FormatRate(uint64_t bytesPerSecond);
// Digits grouped by threes with thin spaces: "2 345 678 901".
std::string GroupedDigits(uint64_t value);

// "127.0.0.1:50000" for an address in network byte order and a port.
std::string AddressText(uint32_t address, uint16_t port);
// "direct", "HTTP proxy", "CONNECT", "SOCKS4", "SOCKS5" for a PROXY_ value.
std::string RouteName(int32_t route);
// "HTTP", "SMTP", "POP3", "TCP" for a PROTOCOL_ value.
std::string ProtocolName(int32_t protocol);

// At most `limit` bytes of `text` (up to its NUL) with every byte outside
// printable ASCII, and the backslash and the double quote, written as
// \xHH; "..." appended when it was cut.
std::string EscapedText(const char* text, size_t size, size_t limit = 80);

// One line for an ended pair, without a line end, in a stable form:
//   2026-12-19T03:40:00.123Z client=127.0.0.1:50000 dest=127.0.0.1:8080
//   route=direct protocol=HTTP from_client=1234 to_client=5678
//   duration_ms=1200 end="client closed"
// then, where they apply, error=111 error_text="Connection refused" and
// detail="HTTP/1.0 403 Forbidden" (escaped). A client refused before it
// had a pair has no route, protocol and byte counts: id=0 records print
// client, end and nothing else but the time.
std::string EndedPairLine(const ENDED_PAIR& ended, const PAIR_ROUTE& route);
