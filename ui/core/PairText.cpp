/*
 * Turns routes, counters, times and ended or open pairs into text for people and for logs.
 * PairRouteOf makes the two endpoint texts once, and EndedPairLine and PairTable then take them
 * for each pair of that run. Text that may hold foreign bytes passes through Escaped on its way
 * into a line, either directly or by way of EndpointToken, EscapedText and ErrorWords. The
 * functions share no changing state, and each returns a new string.
 */
#include "PairText.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "ErrorText.h"

std::string HostPortText(const std::string& host, uint16_t port) {
  // A colon marks an IPv6 literal: "::1" with port 80 gives "[::1]:80", and one already in
  // brackets stays as it is. front() is reached only after a colon was found, so never on an empty
  // string.
  bool bare = host.find(':') != std::string::npos && host.front() != '[';
  return (bare ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

PAIR_ROUTE PairRouteOf(const char* addressOut, uint16_t portOut, int32_t proxyType,
                       const char* proxyHost, uint16_t proxyPort) {
  PAIR_ROUTE route;
  route.destination = HostPortText(addressOut != nullptr ? addressOut : "", portOut);
  // The proxy stays empty on a direct route; RouteToken then leaves out the "@" part.
  if (proxyType != PROXY_NONE && proxyHost != nullptr) {
    route.proxy = HostPortText(proxyHost, proxyPort);
  }
  return route;
}

PAIR_ROUTE PairRouteOf(const RELAY_SETTINGS& settings) {
  return PairRouteOf(settings.addressOut, settings.portOut, settings.proxyType, settings.proxyHost,
                     settings.proxyPort);
}

std::string FormatBytes(uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  int unit = 0;
  // From 999.5 on the whole number would print as 1000: the next unit.
  while (value >= 999.5 && unit < 6) {
    // 999999 becomes 999.999, still too large to print, so a second division makes it "1.0 MB".
    // The bound of 6 is the last index of units; the largest uint64_t ends there as "18 EB".
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  // The switch is at 9.95 and not at 10, because 9.96 with one decimal would print as "10.0"; this
  // way 9960 bytes give "10 kB".
  std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string FormatRate(uint64_t bytesPerSecond) { return FormatBytes(bytesPerSecond) + "/s"; }

std::string GroupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: 1234567 gets a space before the 2 (six left) and before the
    // 5 (three left). The i > 0 test keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u2009";
    out += digits[i];
  }
  return out;
}

std::string FormatDuration(int64_t ms) {
  // A negative span would pass the first test below and print with its sign.
  if (ms < 0) ms = 0;
  long long v = ms;
  char text[48];
  if (v < 1000) {
    std::snprintf(text, sizeof text, "%lld ms", v);
  } else if (v < 10000) {
    // Integer division cuts the tenths: 1234 gives "1.2 s" and 9999 gives "9.9 s", never "10.0 s".
    std::snprintf(text, sizeof text, "%lld.%lld s", v / 1000, v % 1000 / 100);
  } else if (v < 60000) {
    std::snprintf(text, sizeof text, "%lld s", v / 1000);
  } else if (long long s = v / 1000; s < 3600) {
    std::snprintf(text, sizeof text, "%lld min %lld s", s / 60, s % 60);
  } else if (s < 86400) {
    // 7500 seconds give 2 h, and the 300 left over give 5 min.
    std::snprintf(text, sizeof text, "%lld h %lld min", s / 3600, s % 3600 / 60);
  } else {
    std::snprintf(text, sizeof text, "%lld d %lld h", s / 86400, s % 86400 / 3600);
  }
  return text;
}

std::string RouteName(int32_t route) {
  switch (route) {
    case PROXY_HTTP: return "HTTP proxy";
    case PROXY_HTTPS: return "CONNECT";
    case PROXY_SOCKS4: return "SOCKS4";
    case PROXY_SOCKS5: return "SOCKS5";
    // Unknown values read as direct too, and RouteToken, which compares names, treats them the
    // same way.
    default: return "direct";
  }
}

std::string ProtocolName(int32_t protocol) {
  switch (protocol) {
    case PROTOCOL_SMTP: return "SMTP";
    case PROTOCOL_POP3: return "POP3";
    case PROTOCOL_TCP: return "TCP";
    default: return "HTTP";
  }
}

namespace {

// EscapedText, and for an unquoted value the blank escaped as well.
std::string Escaped(const char* text, size_t size, size_t limit, bool blank) {
  std::string out;
  size_t i = 0;
  // The size is tested before the byte is read, so an array filled to its end needs no NUL. The
  // limit counts bytes read, not written: one escaped byte adds four characters to the result.
  for (; i < size && text[i] != '\0' && i < limit; ++i) {
    // Where char is signed, 0xE9 would otherwise be negative and print as FFFFFFE9.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c > 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else if (c == ' ' && !blank) {
      out += ' ';
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  // Text of exactly limit bytes was not cut and gets no dots.
  if (i == limit && i < size && text[i] != '\0') out += "...";
  return out;
}

// A host name has at most 255 characters, and a port 5 more with its colon.
std::string EndpointToken(const std::string& endpoint) {
  // A blank becomes \x20 here, so a host text cannot split its field in two.
  return Escaped(endpoint.c_str(), endpoint.size(), 262, true);
}

// RouteName without its blank: "HTTP-proxy@127.0.0.1:3128".
std::string RouteToken(int32_t proxyType, const PAIR_ROUTE& route) {
  std::string name = RouteName(proxyType);
  if (name == RouteName(PROXY_NONE)) return name;
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return route.proxy.empty() ? name : name + "@" + EndpointToken(route.proxy);
}

std::string UtcTime(int64_t msSinceEpoch) {
  // Also keeps the milliseconds below from turning negative.
  if (msSinceEpoch < 0) msSinceEpoch = 0;
  std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(msSinceEpoch % 1000));
  return text;
}

}  // namespace

std::string ErrorWords(int32_t error) {
  // The engine records 0 for a destination whose name did not resolve.
  if (error == 0) return "name did not resolve";
  char text[256];
  SystemErrorText(error, text, sizeof text);
  if (text[0] == '\0') return "unknown error";
  // With the limit equal to the buffer's size the dots can never be added.
  return Escaped(text, sizeof text, sizeof text, false);
}

std::string EscapedText(const char* text, size_t size, size_t limit) {
  return Escaped(text, size, limit, false);
}

std::string EndedPairLine(const ENDED_PAIR& ended, const PAIR_ROUTE& route) {
  std::string line = UtcTime(ended.endedAt);
  if (ended.id != 0) line += " pair=" + std::to_string(ended.id);
  line += " client=" + EndpointText(ended.client);
  if (ended.id != 0) {
    line += " dest=" + EndpointToken(route.destination);
    line += " route=" + RouteToken(ended.route, route);
    // A name's address, as the pair found it; a literal says it already.
    if (ended.remote.family != ENDPOINT_NONE) {
      std::string remote = EndpointText(ended.remote);
      if (remote != (ended.route == PROXY_NONE ? route.destination : route.proxy)) {
        line += " remote=" + remote;
      }
    }
    line += " protocol=" + ProtocolName(ended.protocol);
    line += " from_client=" + std::to_string(ended.bytesFromClient);
    line += " to_client=" + std::to_string(ended.bytesToClient);
    line += " duration_ms=" + std::to_string(ended.durationMs);
  }
  line += " end=\"" + std::string(PairEndText(ended.reason)) + "\"";
  if (ended.reason == PAIR_END_CONNECT_FAILED || ended.reason == PAIR_END_RESET) {
    line += " error=" + std::to_string(ended.error);
    line += " error_text=\"" + ErrorWords(ended.error) + "\"";
  } else if (ended.reason == PAIR_END_PROXY_REFUSED && ended.error != 0) {
    // This number is the proxy's own code and no errno, so it gets no error_text: ErrorWords would
    // look it up as a system error.
    line += " error=" + std::to_string(ended.error);
  }
  if (ended.detail[0] != '\0') {
    line += " detail=\"" + EscapedText(ended.detail, sizeof ended.detail) + "\"";
  }
  return line;
}

std::string DroppedPairsLine(int64_t nowMs, uint64_t dropped) {
  return UtcTime(nowMs) + " dropped=" + std::to_string(dropped) +
         " note=\"records of ended pairs lost\"";
}

std::string PairTable(const PAIR_INFO* pairs, int count, const PAIR_ROUTE& route) {
  using Row = std::vector<std::string>;
  // The header is a row like the others, so its names count towards the widths; with no pairs it
  // is the whole table.
  std::vector<Row> rows = {{"pair", "client", "destination", "route", "protocol", "phase",
                            "from client", "to client", "age", "idle"}};
  for (int i = 0; i < count; ++i) {
    const PAIR_INFO& pair = pairs[i];
    rows.push_back({std::to_string(pair.id), EndpointText(pair.client),
                    EndpointToken(route.destination), RouteToken(pair.route, route),
                    ProtocolName(pair.protocol), PairPhaseText(pair.phase),
                    FormatBytes(pair.bytesFromClient), FormatBytes(pair.bytesToClient),
                    FormatDuration(pair.ageMs), FormatDuration(pair.idleMs)});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const Row& row : rows) {
    // Widths are in bytes, which match columns only for ASCII cells. The thin spaces of
    // GroupedDigits would break the alignment.
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    // The last cell is added without padding, so no line ends in blanks.
    for (size_t c = 0; c + 1 < row.size(); ++c) {
      line += row[c];
      line.append(widths[c] - row[c].size() + 2, ' ');
    }
    text += line + row.back() + "\n";
  }
  return text;
}

std::string UtcTimeText(int64_t msSinceEpoch) { return UtcTime(msSinceEpoch); }
