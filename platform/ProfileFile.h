#pragma once
// Settings files in the INI form: "[Section]" lines followed by key=value
// lines. A CProfileFile holds one file's lines; writes change only the line
// of their key (or add one), so other programs' sections, comments, unknown
// keys and the file's line-end style stay as they are.
//
// Reading: sections and keys match without regard to case; a value is read
// without the blanks around it and without one pair of enclosing quotes
// ("..." or '...'); an integer is the signed decimal prefix of the value
// (no digits: 0; wraps at 32 bits). A missing section or key gives the
// default. Bytes from a NUL on are not part of a value.
//
// Writing: replaces the value of the first matching key, or adds the key
// after the last line of its section, adding the section at the end when it
// is missing. A value is written as given, cut at its first line break or NUL.
//
// A file larger than PROFILE_MAX_FILE_BYTES, or one that is not a regular
// file, does not load (and so is never overwritten by Store after a Load).
#include <cstddef>
#include <string>
#include <vector>

inline constexpr size_t PROFILE_MAX_FILE_BYTES = 8u << 20;

class CProfileFile {
 public:
  // 0 (the lines are loaded), ENOENT (no file: empty, may be stored), or
  // another errno (EFBIG, EINVAL for a non-regular file, ...): empty.
  int Load(const std::string& path);
  // Creates or rewrites the file: 0 or the errno. The directory must exist.
  int Store(const std::string& path) const;

  std::string ReadString(const char* section, const char* key,
                         const std::string& defaultValue) const;
  int ReadInt(const char* section, const char* key, int defaultValue) const;
  // Whether a "[section]" line is there, keys or none under it.
  bool HasSection(const char* section) const;
  void WriteString(const char* section, const char* key, const std::string& value);
  // Lines of the file, each key one of them.
  size_t LineCount() const { return m_lines.size(); }

 private:
  std::vector<std::string> m_lines;  // without their line ends
  const char* m_lineEnd = "\n";
};

// One-shot forms: load, read or write, store.
std::string ProfileReadString(const std::string& file, const char* section, const char* key,
                              const std::string& defaultValue);
int ProfileReadInt(const std::string& file, const char* section, const char* key,
                   int defaultValue);
// 0, or the errno of the failed load or store; a file that does not load
// (other than a missing one) is left untouched.
int ProfileWriteString(const std::string& file, const char* section, const char* key,
                       const std::string& value);

// The signed decimal prefix of `text` after leading blanks; 0 without digits.
int ProfileParseInt(const std::string& text);
