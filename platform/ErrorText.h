#pragma once
// Error codes are errno values; the calling thread's last error is errno.

int LastErrorCode();
void SetLastErrorCode(int code);
// The system's text for a code ("Address already in use"); empty when the
// system has none. Writes at most size - 1 characters and a NUL.
void SystemErrorText(int code, char* buffer, int size);
