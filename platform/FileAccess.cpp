/*
 * Answers questions about files by trying them on the kernel: access for a directory, open and
 * fstat for a regular file, chunked reads for a NUL. Failures come back as -1 with the cause in
 * errno.
 */
#include "FileAccess.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Non-blocking, so that a FIFO in the file's place cannot hang the caller.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int CloseKeepingErrno(int fd, int result) {
  // close may overwrite errno, so the cause of the failure is put aside and restored for the
  // caller.
  int code = errno;
  ::close(fd);
  errno = code;
  return result;
}

}  // namespace

int DirectoryWritable(const std::string& directory) {
  return ::access(directory.c_str(), W_OK) == 0 ? 0 : -1;
}

int RegularFileReadable(const std::string& path) {
  int fd = OpenForReading(path);
  if (fd < 0) return -1;
  struct stat info {};
  // Checking the open descriptor ties type and readability to one file, even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &info) != 0) return CloseKeepingErrno(fd, -1);
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return CloseKeepingErrno(fd, -1);
  }
  ::close(fd);
  return 0;
}

int FileHoldsNul(const std::string& path) {
  int fd = OpenForReading(path);
  if (fd < 0) return -1;
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CloseKeepingErrno(fd, -1);
    if (got == 0) break;
    if (std::memchr(chunk, '\0', static_cast<size_t>(got)) != nullptr) {
      ::close(fd);
      return 1;
    }
  }
  ::close(fd);
  return 0;
}
