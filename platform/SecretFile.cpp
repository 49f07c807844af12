#include "SecretFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes up to the first LF, read until one comes or SECRET_FILE_READ_MAX.
// -1 with errno when a read fails.
ssize_t ReadFirstLine(int fd, char* buffer) {
  size_t held = 0;
  while (held < SECRET_FILE_READ_MAX) {
    ssize_t got = ::read(fd, buffer + held, SECRET_FILE_READ_MAX - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    const void* end = std::memchr(buffer + held, '\n', static_cast<size_t>(got));
    if (end != nullptr) return static_cast<const char*>(end) - buffer;
    held += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(held);
}

SECRET_FILE_RESULT Judge(int fd, bool privateOnly, CSecretText* secret) {
  SECRET_FILE_RESULT result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.outcome = SECRET_FILE_UNREADABLE;
    result.error = errno;
    return result;
  }
  result.mode = static_cast<unsigned>(info.st_mode) & 07777u;
  if (S_ISDIR(info.st_mode)) {
    result.outcome = SECRET_FILE_DIRECTORY;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.outcome = SECRET_FILE_NOT_REGULAR;
    return result;
  }
  // Judged before a byte is read: a secret others can see is no longer one.
  if (privateOnly && (info.st_mode & 077) != 0) {
    result.outcome = SECRET_FILE_OPEN_TO_OTHERS;
    return result;
  }
  char buffer[SECRET_FILE_READ_MAX];
  ssize_t length = ReadFirstLine(fd, buffer);
  if (length < 0) {
    result.outcome = SECRET_FILE_UNREADABLE;
    result.error = errno;
  } else if (length == 0) {
    result.outcome = SECRET_FILE_EMPTY;
  } else {
    secret->Assign(buffer, static_cast<size_t>(length));
  }
  WipeBytes(buffer, sizeof buffer);
  return result;
}

}  // namespace

SECRET_FILE_RESULT ReadSecretFile(const std::string& path, bool privateOnly, CSecretText* secret) {
  secret->Clear();
  // Non-blocking, so that a FIFO in the file's place cannot hang the start;
  // the checks are made on what was opened, so nothing can be swapped in
  // between them and the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    SECRET_FILE_RESULT result;
    result.error = errno;
    result.outcome = result.error == ENOENT ? SECRET_FILE_MISSING : SECRET_FILE_UNREADABLE;
    return result;
  }
  SECRET_FILE_RESULT result = Judge(fd, privateOnly, secret);
  ::close(fd);
  return result;
}
