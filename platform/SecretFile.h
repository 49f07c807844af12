#pragma once
// A secret kept in a file of its own (a proxy password), read as ssh reads
// a private key: only from a regular file that neither the owner's group
// nor others may read or write.
//
// A symlink is followed and the file it leads to is judged: that file's
// mode is what guards the secret (a link's own mode is always 0777), and
// secrets are often handed out as links (/run/secrets, a mounted volume).
// A link to a file that others may read is refused like that file.
//
// The secret is the file's first line: the bytes before the first LF, or
// all of them when there is none. Nothing else is taken away: a CR or a
// blank before the LF belongs to the secret.
#include <cstddef>
#include <string>

#include "SecretText.h"

// Bytes read at most: more than any secret the relay takes, so that a
// longer one is refused for its length rather than cut.
inline constexpr size_t SECRET_FILE_READ_MAX = 4096;

enum : int {
  SECRET_FILE_OK = 0,
  SECRET_FILE_MISSING = 1,     // no such file, or a link to none
  SECRET_FILE_UNREADABLE = 2,  // open() or read() failed: `error`
  SECRET_FILE_DIRECTORY = 3,
  SECRET_FILE_NOT_REGULAR = 4,  // FIFO, device, socket
  SECRET_FILE_OPEN_TO_OTHERS = 5,  // mode & 077 is not 0: `mode`
  SECRET_FILE_EMPTY = 6,           // its first line is empty
};

struct SECRET_FILE_RESULT {
  int outcome = SECRET_FILE_OK;
  int error = 0;      // the errno of SECRET_FILE_MISSING and _UNREADABLE
  unsigned mode = 0;  // the permission bits (07777) once the file was opened
};

// Reads the first line of `path` into `secret` (left empty unless the
// outcome is SECRET_FILE_OK). `privateOnly` false skips the mode check,
// for a file in a directory that only this process's user can open.
SECRET_FILE_RESULT ReadSecretFile(const std::string& path, bool privateOnly, CSecretText* secret);
