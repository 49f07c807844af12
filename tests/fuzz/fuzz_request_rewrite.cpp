// The request-line rewrite on arbitrary requests, hosts and ports, into a
// buffer of exactly the given capacity (so ASan sees any byte beyond it).
//
// Input: | port (2) | capacity (2) | host length | host | data |
// The host is cut at 255 bytes and at a NUL (it is a C string).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "RequestRewrite.h"

namespace {

[[noreturn]] void Broken(const char* what, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n    input: ", what);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint16_t port = static_cast<uint16_t>(data[0] << 8 | data[1]);
  const uint32_t capacity = static_cast<uint32_t>(data[2] << 8 | data[3]) % 2048;
  size_t hostLength = data[4];
  if (hostLength > size - 5) hostLength = size - 5;
  std::string host(reinterpret_cast<const char*>(data) + 5, hostLength);
  host.resize(std::strlen(host.c_str()));
  const size_t at = 5 + hostLength;
  const uint32_t length = static_cast<uint32_t>(size - at);
  // The request in a block of its exact size, so that reading past it shows.
  std::unique_ptr<char[]> request(new char[length == 0 ? 1 : length]);
  std::memcpy(request.get(), data + at, length);

  const bool getSlash = BeginsWithGetSlash(request.get(), length);
  const bool expectGet = length >= 5 && (request[0] | 0x20) == 'g' && (request[1] | 0x20) == 'e' &&
                         (request[2] | 0x20) == 't' && request[3] == ' ' && request[4] == '/';
  if (getSlash != expectGet) Broken("BeginsWithGetSlash is \"GET /\" in any case", data, size);
  // The relay rewrites only what begins "GET /".
  if (!getSlash) return 0;

  std::unique_ptr<char[]> out(new char[capacity == 0 ? 1 : capacity]);
  const uint32_t written = RewriteRequestLine(out.get(), capacity, request.get(), length, host.c_str(), port);
  if (written > capacity) Broken("the length written is within the capacity", data, size);

  // An IPv6 literal host goes in brackets, once.
  const bool bare = host.find(':') != std::string::npos && host[0] != '[';
  const std::string whole = "GET http://" + (bare ? "[" + host + "]" : host) + ":" + std::to_string(port) +
                            std::string(request.get() + 4, length - 4);
  if (std::string(out.get(), written) != whole.substr(0, written))
    Broken("what is written begins the rewritten request", data, size);
  if (whole.size() <= capacity && written != whole.size())
    Broken("a request that fits is written whole", data, size);
  return 0;
}
