#include "ErrorText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int LastErrorCode() { return errno; }

void SetLastErrorCode(int code) { errno = code; }

void SystemErrorText(int code, char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = '\0';
  char scratch[256];
  // GNU strerror_r returns the text, which may or may not be in scratch.
  const char* text = strerror_r(code, scratch, sizeof scratch);
  // glibc answers unknown codes with "Unknown error N": the system has no text.
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}
