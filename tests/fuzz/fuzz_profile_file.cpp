// The settings file reader and writer on arbitrary file bytes.
//
// Input: | choice | value length L | L value bytes | file bytes |
// The file is loaded, a few keys are read (fixed ones and the first section
// and key the file names), one key is written, the file is stored and
// loaded again: the written value reads back as the reading rules make it,
// every other key reads as before, and ReadInt agrees with ReadString.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProfileFile.h"

namespace {

const std::string kMissing = "\n(missing)\n";  // no value can hold a line end
constexpr int kIntDefault = -424242;

std::string g_path;

[[noreturn]] void Broken(const char* what, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n    input: ", what);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// What a written value reads back as: cut at a line break or NUL, without
// the blanks around it and one pair of enclosing quotes.
std::string ReadsBackAs(const std::string& value) {
  std::string v = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
  v = Trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

int ReferenceInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = (value * 10 + static_cast<uint64_t>(text[i] - '0')) & 0xFFFFFFFFu;
  if (negative) value = (0x100000000u - value) & 0xFFFFFFFFu;
  return static_cast<int>(static_cast<uint32_t>(value));
}

struct Key {
  std::string section;
  std::string key;
};

bool SameKey(const Key& a, const Key& b) {
  auto same = [](const std::string& x, const std::string& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      char p = (x[i] >= 'A' && x[i] <= 'Z') ? static_cast<char>(x[i] + 32) : x[i];
      char q = (y[i] >= 'A' && y[i] <= 'Z') ? static_cast<char>(y[i] + 32) : y[i];
      if (p != q) return false;
    }
    return true;
  };
  return same(a.section, b.section) && same(a.key, b.key);
}

// The first section and the first key line of the file, as names that can
// be asked for (a C string holds no NUL; names are read trimmed).
void NamesFromFile(const std::string& file, std::vector<Key>& keys) {
  std::string section, key;
  size_t at = 0;
  while (at < file.size() && (section.empty() || key.empty())) {
    size_t nl = file.find('\n', at);
    std::string line = file.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? file.size() : nl + 1;
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      if (section.empty()) section = Trim(t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1));
    } else if (t.find('=') != std::string::npos && key.empty()) {
      key = Trim(t.substr(0, t.find('=')));
    }
  }
  if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos) return;
  if (!section.empty() && !key.empty()) keys.push_back({section, key});
  if (!key.empty()) keys.push_back({"Options", key});
}

std::string Read(const CProfileFile& file, const Key& k, const uint8_t* data, size_t size) {
  std::string s = file.ReadString(k.section.c_str(), k.key.c_str(), kMissing);
  int i = file.ReadInt(k.section.c_str(), k.key.c_str(), kIntDefault);
  if (s == kMissing) {
    if (i != kIntDefault) Broken("ReadInt of a missing key gives the default", data, size);
  } else {
    if (s.find('\0') != std::string::npos || s.find('\n') != std::string::npos)
      Broken("a value holds no NUL and no line end", data, size);
    if (i != ProfileParseInt(s)) Broken("ReadInt reads the value ReadString gives", data, size);
    if (i != ReferenceInt(s)) Broken("ProfileParseInt is the signed decimal prefix, wrapping", data, size);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zarnel-fuzz-profile-" +
           std::to_string(::getpid()) + ".ini";
  std::atexit([] { ::unlink(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  size_t valueLength = data[1];
  if (valueLength > size - 2) valueLength = size - 2;
  const std::string value(reinterpret_cast<const char*>(data) + 2, valueLength);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2 + valueLength, size - 2 - valueLength);

  FILE* out = std::fopen(g_path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);

  std::vector<Key> keys = {{"Options", "PortIn"},      {"options", "PORTIN"},
                           {"Options", "AddressOut"},  {"Options", "FilterTextN"},
                           {"Options", "FilterText0"}, {"Other", "Key"},
                           {"", ""}};
  NamesFromFile(bytes, keys);

  CProfileFile file;
  if (file.Load(g_path) != 0) Broken("a small regular file loads", data, size);
  std::vector<std::string> before;
  for (const Key& k : keys) before.push_back(Read(file, k, data, size));

  const Key& written = keys[choice % keys.size()];
  file.WriteString(written.section.c_str(), written.key.c_str(), value);
  const std::string expected = ReadsBackAs(value);

  auto checkAll = [&](const CProfileFile& f, const char* when) {
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string now = Read(f, keys[i], data, size);
      if (SameKey(keys[i], written)) {
        if (now != expected) {
          std::fprintf(stderr, "(%s) [%s] %s: read \"%s\", wrote \"%s\"\n", when,
                       keys[i].section.c_str(), keys[i].key.c_str(), now.c_str(), value.c_str());
          Broken("the written value reads back", data, size);
        }
      } else if (now != before[i]) {
        std::fprintf(stderr, "(%s) [%s] %s: was \"%s\", now \"%s\"\n", when, keys[i].section.c_str(),
                     keys[i].key.c_str(), before[i].c_str(), now.c_str());
        Broken("a write changes no other key", data, size);
      }
    }
  };
  checkAll(file, "in memory");

  if (file.Store(g_path) != 0) Broken("the file stores", data, size);
  CProfileFile again;
  if (again.Load(g_path) != 0) Broken("the stored file loads", data, size);
  checkAll(again, "stored and loaded");
  return 0;
}
