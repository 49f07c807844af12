// The address reader on arbitrary text. Whatever it reads must read back
// the same from the text it is shown as, and from the text with brackets
// added or taken away (an IPv6 literal); an IPv6 result is never a mapped
// address, and only a zone gives it a scope. It reads up to the text's NUL
// and nothing beyond: the text is read from a buffer of exactly its size,
// and again followed by the rest of the input, which must change nothing.
//
// Input: | text | NUL | rest |, the NUL and the rest optional.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Endpoint.h"
#include "NameResolve.h"

namespace {

const uint8_t* g_data;
size_t g_size;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n    input: ", what);
  for (size_t i = 0; i < g_size; ++i) std::fprintf(stderr, "%02x", g_data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Reads `text` from a buffer of its bytes and a NUL, nothing more.
bool ReadExactly(const std::string& text, Endpoint* out) {
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  return ParseAddress(buffer.get(), out);
}

bool Bracketed(const std::string& text) {
  return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

void CheckRecord(const Endpoint& read, const std::string& text) {
  static const uint8_t zeros[16] = {};
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (read.port != 0) Broken("a literal reads with port 0");
  if (read.family == ENDPOINT_IPV4) {
    if (read.scope != 0 || std::memcmp(read.ipv6, zeros, 16) != 0)
      Broken("an IPv4 result holds nothing of IPv6");
  } else if (read.family == ENDPOINT_IPV6) {
    if (read.ipv4 != 0) Broken("an IPv6 result holds no IPv4 address");
    if (std::memcmp(read.ipv6, mapped, 12) == 0) Broken("a mapped address reads as IPv4");
    if (read.scope != 0 && text.find('%') == std::string::npos)
      Broken("only a zone gives a scope");
  } else {
    Broken("a result has a family");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.substr(0, input.find('\0'));

  Endpoint read{};
  const bool readable = ReadExactly(text, &read);
  Endpoint withRest{};
  if (ReadExactly(input, &withRest) != readable || (readable && !(withRest == read)))
    Broken("what follows the NUL changes nothing");
  if (!readable) return 0;
  CheckRecord(read, text);

  // "192.0.2.1:0" or "[2001:db8::1%lo]:0" without its port and brackets.
  std::string shown = EndpointText(read);
  if (shown.size() < 3 || shown.compare(shown.size() - 2, 2, ":0") != 0)
    Broken("an endpoint is shown with its port");
  shown.resize(shown.size() - 2);
  if ((read.family == ENDPOINT_IPV6) != Bracketed(shown))
    Broken("an IPv6 endpoint is shown in brackets, an IPv4 one without");
  if (Bracketed(shown)) shown = shown.substr(1, shown.size() - 2);
  Endpoint back{};
  if (!ReadExactly(shown, &back) || !(back == read)) Broken("the text shown reads back the same");

  const bool dotted = ParseIPv4(text.c_str()) != 0xFFFFFFFFu || text == "255.255.255.255";
  if (!dotted) {
    const std::string other = Bracketed(text) ? text.substr(1, text.size() - 2) : "[" + text + "]";
    Endpoint same{};
    if (!ReadExactly(other, &same) || !(same == read))
      Broken("an IPv6 literal reads the same with brackets and without");
  }
  return 0;
}
