#include "SecretText.h"

#include <string.h>

void WipeBytes(void* bytes, size_t size) {
  if (bytes != nullptr && size != 0) ::explicit_bzero(bytes, size);
}

CSecretText& CSecretText::operator=(const CSecretText& other) {
  if (this != &other) Assign(other.m_text.data(), other.m_text.size());
  return *this;
}

void CSecretText::Assign(const char* bytes, size_t size) {
  Clear();
  // Room first, so that the bytes are written once into a block of their own.
  m_text.reserve(size);
  m_text.assign(bytes, size);
}

void CSecretText::Clear() {
  // The whole block, beyond the text too: a shorter text may have replaced
  // a longer one in it.
  m_text.resize(m_text.capacity());
  WipeBytes(m_text.data(), m_text.size());
  m_text.clear();
}
