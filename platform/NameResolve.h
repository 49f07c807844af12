#pragma once
// IPv4 addresses from text, in network byte order.
#include <bit>
#include <cstdint>

// Dotted forms as inet_addr accepts them; 0xFFFFFFFF for anything else.
uint32_t ParseIPv4(const char* text);
// The first IPv4 address of a host name; 0xFFFFFFFF when there is none.
// Thread-safe; blocks for as long as the resolver takes.
uint32_t LookupIPv4(const char* host);

constexpr uint32_t HostToNetwork32(uint32_t value) {
  return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
}
constexpr uint16_t HostToNetwork16(uint16_t value) {
  return std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
}
