#pragma once
// What this process may do with files and directories; the settings code
// asks before it picks where its file lives (ChooseSettingsFile), and
// zarnel-relay before it reads the file it was given.
#include <string>

// 0 when this process may create files in `directory`, otherwise -1 with
// errno (EACCES, EROFS, ENOENT, ...).
int DirectoryWritable(const std::string& directory);

// 0 when `path` names a regular file this process may read, otherwise -1
// with errno: ENOENT, EACCES, ..., EISDIR for a directory, EINVAL for any
// other file that is not regular (FIFO, device, socket).
int RegularFileReadable(const std::string& path);

// 1 when the file holds a NUL byte (so it is no text file), 0 when it does
// not, -1 with errno when it cannot be read.
int FileHoldsNul(const std::string& path);
