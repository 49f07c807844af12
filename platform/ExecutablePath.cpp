/*
 * Finds the directory by reading the /proc/self/exe link and cutting the path at its last slash.
 */
#include "ExecutablePath.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

int ExecutableDirectory(std::string* directory) {
  directory->clear();
  // readlink does not say whether it cut the name, so grow until it fits.
  std::vector<char> buffer(1024);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return ENOENT;
      *directory = slash == 0 ? std::string("/") : path.substr(0, slash);
      return 0;
    }
    // Doubling from 1024 bytes reaches this bound after ten rounds; a name that still fills 1 MiB
    // is refused.
    if (buffer.size() >= (1u << 20)) return ENAMETOOLONG;
    buffer.resize(buffer.size() * 2);
  }
}
