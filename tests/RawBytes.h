#pragma once
// Bytes written as numbers, for the binary replies and requests of the
// SOCKS handshakes.
#include <initializer_list>
#include <string>

namespace test {

inline std::string Raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace test
