#include "PairText.h"

#include <cstdio>
#include <ctime>

std::string FormatBytes(uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  if (bytes < 1000) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 999.95 && unit < 5) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string FormatRate(uint64_t bytesPerSecond) { return FormatBytes(bytesPerSecond) + "/s"; }

std::string GroupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u2009";
    out += digits[i];
  }
  return out;
}

std::string AddressText(uint32_t address, uint16_t port) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
  return text;
}

std::string RouteName(int32_t route) {
  switch (route) {
    case PROXY_HTTP: return "HTTP proxy";
    case PROXY_HTTPS: return "CONNECT";
    case PROXY_SOCKS4: return "SOCKS4";
    case PROXY_SOCKS5: return "SOCKS5";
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

std::string EscapedText(const char* text, size_t size, size_t limit) {
  std::string out;
  size_t i = 0;
  for (; i < size && text[i] != '\0' && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (i == limit && i < size && text[i] != '\0') out += "...";
  return out;
}

namespace {

std::string UtcTime(int64_t msSinceEpoch) {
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

std::string EndedPairLine(const ENDED_PAIR& ended, const PAIR_ROUTE& route) {
  std::string line = UtcTime(ended.endedAt) + " client=" + AddressText(ended.clientAddress, ended.clientPort);
  if (ended.id != 0) {
    line += " dest=" + route.destination;
    line += " route=" + (route.proxy.empty() ? RouteName(PROXY_NONE) : RouteName(ended.route) + "@" + route.proxy);
    line += " protocol=" + ProtocolName(ended.protocol);
    line += " from_client=" + std::to_string(ended.bytesFromClient);
    line += " to_client=" + std::to_string(ended.bytesToClient);
    line += " duration_ms=" + std::to_string(ended.durationMs);
  }
  line += " end=\"" + std::string(PairEndText(ended.reason)) + "\"";
  if (ended.reason == PAIR_END_CONNECT_FAILED || ended.reason == PAIR_END_RESET ||
      (ended.reason == PAIR_END_PROXY_REFUSED && ended.error != 0)) {
    line += " error=" + std::to_string(ended.error);
    if (ended.reason != PAIR_END_PROXY_REFUSED) {
      char text[256];
      GetErrorText(text, sizeof text, ended.error);
      // GetErrorText gives "111 Connection refused": the words after the number.
      const char* words = text;
      while (*words >= '0' && *words <= '9') ++words;
      while (*words == ' ') ++words;
      line += " error_text=\"" + EscapedText(words, sizeof text) + "\"";
    }
  }
  if (ended.detail[0] != '\0') {
    line += " detail=\"" + EscapedText(ended.detail, sizeof ended.detail) + "\"";
  }
  return line;
}
