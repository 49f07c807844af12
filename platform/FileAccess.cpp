#include "FileAccess.h"

#include <unistd.h>

int DirectoryWritable(const std::string& directory) {
  return ::access(directory.c_str(), W_OK) == 0 ? 0 : -1;
}
