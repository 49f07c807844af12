/*
 * Turns an error code into one line of text and passes it, behind the caller's message, to
 * PresentReport.
 */
#include <cstdio>
#include <cstring>

#include "ErrorText.h"
#include "RelayServer.h"
#include "ReportPresenter.h"

void GetErrorText(char* buffer, int size, int code) {
  if (size <= 0) return;
  buffer[0] = '\0';
  // Zero asks for the last error; if the code is still not positive, the text is generic.
  if (code == 0) code = LastErrorCode();
  if (code <= 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", "Unspecified error");
    return;
  }
  char systemText[512];
  SystemErrorText(code, systemText, sizeof systemText);
  std::snprintf(buffer, static_cast<size_t>(size), "%d %s", code, systemText);
  // Line ends in the system's text become blanks.
  for (char* p = buffer; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
}

void CRelayServer::ReportError(const char* message, const char* caption, int code) {
  char errorText[1024];
  GetErrorText(errorText, 1023, code);
  errorText[1023] = '\0';
  char text[1024];
  // Cut to the buffer, as the box shows at most 1023 characters.
  if (std::snprintf(text, sizeof text, "%s: %s", message, errorText) < 0) text[0] = '\0';
  PresentReport(caption, text);
}
