#pragma once
// A secret held in memory (a proxy password): its bytes are overwritten
// before its memory is given back, when it is replaced, cleared or
// destroyed. It never grows in place, so no copy of it is left behind in a
// block it outgrew. A copy is a secret of its own and wiped likewise.
#include <cstddef>
#include <string>

class CSecretText {
 public:
  CSecretText() = default;
  CSecretText(const CSecretText& other) { Assign(other.m_text.data(), other.m_text.size()); }
  CSecretText& operator=(const CSecretText& other);
  ~CSecretText() { Clear(); }

  void Assign(const char* bytes, size_t size);
  void Assign(const std::string& text) { Assign(text.data(), text.size()); }
  // Wipes every byte the text's block holds; the text is then empty.
  void Clear();

  const std::string& Text() const { return m_text; }
  const char* CStr() const { return m_text.c_str(); }
  size_t Size() const { return m_text.size(); }
  bool Empty() const { return m_text.empty(); }

 private:
  std::string m_text;
};

// Overwrites `size` bytes with zeros; the compiler may not leave it out
// because the bytes are not read again.
void WipeBytes(void* bytes, size_t size);
