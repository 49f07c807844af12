/*
 * Keeps a settings file as a list of raw lines and interprets them afresh on each access. Load
 * splits the bytes into lines, FindKey and InsertionPoint locate a key or the place for a new one
 * through ViewLine, and Store joins the lines again. Since only WriteString alters a line, text
 * that ViewLine does not understand passes through unchanged. The one-shot functions at the end
 * build a temporary CProfileFile for each call, so they share nothing and read the file every
 * time.
 */
#include "ProfileFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum LineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };

// One line taken apart. A comment, a blank line or text without an equals sign stays LINE_OTHER
// with both strings empty.
struct LINE_VIEW {
  LineKind kind = LINE_OTHER;
  std::string name;   // section or key name, trimmed
  std::string value;  // raw text after '=' (keys only)
};

// The newline is absent because Load splits on it; a carriage return counts as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Folds ASCII letters only, so matching does not depend on the locale and other bytes must be
// equal.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const char* b) {
  size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

LINE_VIEW ViewLine(const std::string& line) {
  LINE_VIEW view;
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size() || line[first] == ';' || line[first] == '#') return view;
  if (line[first] == '[') {
    size_t close = line.find(']', first + 1);
    // A header without its closing bracket runs to the end of the line, so "[Net" still names the
    // section Net.
    size_t end = close == std::string::npos ? line.size() : close;
    view.kind = LINE_SECTION;
    view.name = Trim(line.substr(first + 1, end - first - 1));
    return view;
  }
  // The first equals sign splits the line, so a value may contain more of them: "a=b=c" gives key
  // a and value b=c.
  size_t equals = line.find('=', first);
  if (equals == std::string::npos) return view;
  view.kind = LINE_KEY;
  view.name = Trim(line.substr(first, equals - first));
  view.value = line.substr(equals + 1);
  return view;
}

std::string CleanValue(std::string value) {
  size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  value = Trim(value);
  // Trimming comes first so that the quotes are at the ends; blanks inside them survive. The size
  // test keeps a lone quote character from being taken as a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// Index of the first key line named `key` inside a section named `section`,
// or -1.
long FindKey(const std::vector<std::string>& lines, const char* section, const char* key,
             std::string* rawValue) {
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    LINE_VIEW view = ViewLine(lines[i]);
    if (view.kind == LINE_SECTION) {
      // Each header sets this anew, so a later section of the same name is searched too when the
      // first lacks the key.
      inSection = SameName(view.name, section);
    } else if (view.kind == LINE_KEY && inSection && SameName(view.name, key)) {
      if (rawValue != nullptr) *rawValue = view.value;
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Where a new key of `section` goes: after the last non-blank line of the
// section's first occurrence; -1 when the section does not exist.
long InsertionPoint(const std::vector<std::string>& lines, const char* section) {
  long header = -1;
  for (size_t i = 0; i < lines.size() && header < 0; ++i) {
    LINE_VIEW view = ViewLine(lines[i]);
    if (view.kind == LINE_SECTION && SameName(view.name, section)) header = static_cast<long>(i);
  }
  if (header < 0) return -1;
  long last = header;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines.size(); ++i) {
    if (ViewLine(lines[i]).kind == LINE_SECTION) break;
    // Comments count as content but blank lines do not. With "[A]", "x=1", "" and "[B]", last is 1
    // and the new key goes in at index 2, before the separating blank line.
    if (!Trim(lines[i]).empty()) last = static_cast<long>(i);
  }
  return last + 1;
}

int ReadWhole(const std::string& path, std::string* bytes) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat info {};
  int result = 0;
  if (::fstat(fd, &info) != 0) {
    result = errno;
  } else if (!S_ISREG(info.st_mode)) {
    result = EINVAL;
  } else if (static_cast<uint64_t>(info.st_size) > PROFILE_MAX_FILE_BYTES) {
    result = EFBIG;
  } else {
    char chunk[65536];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) { result = errno; break; }
      if (got == 0) break;
      bytes->append(chunk, static_cast<size_t>(got));
      // The file may have grown since fstat.
      if (bytes->size() > PROFILE_MAX_FILE_BYTES) { result = EFBIG; break; }
    }
  }
  ::close(fd);
  // A read that fails midway may have appended some chunks; dropping them means a caller never
  // takes part of a file for the whole.
  if (result != 0) bytes->clear();
  return result;
}

}  // namespace

int CProfileFile::Load(const std::string& path) {
  m_lines.clear();
  m_lineEnd = "\n";
  std::string bytes;
  int result = ReadWhole(path, &bytes);
  if (result != 0) return result;
  size_t start = 0;
  bool styleKnown = false;
  while (start < bytes.size()) {
    size_t newline = bytes.find('\n', start);
    size_t end = newline == std::string::npos ? bytes.size() : newline;
    // The test against start keeps an empty line from looking at the previous line's bytes.
    bool crlf = end > start && bytes[end - 1] == '\r';
    // The first line end decides the style for the whole file; a last line without one says
    // nothing about it.
    if (newline != std::string::npos && !styleKnown) {
      m_lineEnd = crlf ? "\r\n" : "\n";
      styleKnown = true;
    }
    m_lines.push_back(bytes.substr(start, end - start - (crlf ? 1 : 0)));
    if (newline == std::string::npos) break;
    start = newline + 1;
  }
  return 0;
}

int CProfileFile::Store(const std::string& path) const {
  std::string bytes;
  for (const std::string& line : m_lines) {
    bytes += line;
    bytes += m_lineEnd;
  }
  // Opened without O_TRUNC, so the old length stays until the new bytes are written. Non-blocking
  // keeps a FIFO without a reader from hanging the open.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  int result = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) { result = errno; break; }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(put);
  }
  // Cuts off what is left of a longer old file: 100 bytes written over 120 would otherwise leave
  // the last 20 in place.
  if (result == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) result = errno;
  // close can report a write error of its own, but an earlier error is the one returned.
  if (::close(fd) != 0 && result == 0) result = errno;
  return result;
}

std::string CProfileFile::ReadString(const char* section, const char* key,
                                     const std::string& defaultValue) const {
  std::string raw;
  // The default stands for a missing key only; a key with nothing after the equals sign reads as
  // an empty string.
  if (FindKey(m_lines, section, key, &raw) < 0) return defaultValue;
  return CleanValue(raw);
}

int CProfileFile::ReadInt(const char* section, const char* key, int defaultValue) const {
  std::string raw;
  if (FindKey(m_lines, section, key, &raw) < 0) return defaultValue;
  // A key that is present but has no digits gives 0, not the default.
  return ProfileParseInt(CleanValue(raw));
}

bool CProfileFile::HasSection(const char* section) const {
  // InsertionPoint returns at least 1 for an existing section, since it points past the header,
  // and -1 otherwise.
  return InsertionPoint(m_lines, section) >= 0;
}

void CProfileFile::WriteString(const char* section, const char* key, const std::string& value) {
  // A line break would end the line early and a NUL would end the value.
  std::string text = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  // The same search as in reading, so the line changed is the one ReadString would find, even
  // among duplicates.
  long at = FindKey(m_lines, section, key, nullptr);
  if (at >= 0) {
    // Keeps the key as the file spells it.
    std::string& line = m_lines[static_cast<size_t>(at)];
    // Rebuilding from the trimmed name drops blanks around the key and the old value: "  Port =
    // 80" written with 81 becomes "Port=81".
    line = ViewLine(line).name + "=" + text;
    return;
  }
  long insert = InsertionPoint(m_lines, section);
  if (insert < 0) {
    // Built by appending: GCC 12 at -O3 warns on "[" + std::string falsely.
    m_lines.push_back(std::string("[").append(section).append("]"));
    m_lines.push_back(std::string(key) + "=" + text);
  } else {
    m_lines.insert(m_lines.begin() + insert, std::string(key) + "=" + text);
  }
}

int ProfileParseInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned arithmetic makes overflow wrap instead of being undefined: 4294967295 comes out as
  // -1. Parsing stops at the first other character, so "-12ms" gives -12.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

std::string ProfileReadString(const std::string& file, const char* section, const char* key,
                              const std::string& defaultValue) {
  CProfileFile profile;
  // The result can be ignored because a failed Load leaves no lines, and the lookup then gives the
  // default.
  profile.Load(file);
  return profile.ReadString(section, key, defaultValue);
}

int ProfileReadInt(const std::string& file, const char* section, const char* key,
                   int defaultValue) {
  CProfileFile profile;
  profile.Load(file);
  return profile.ReadInt(section, key, defaultValue);
}

int ProfileWriteString(const std::string& file, const char* section, const char* key,
                       const std::string& value) {
  CProfileFile profile;
  int loaded = profile.Load(file);
  // A missing file continues with no lines and is created by Store. After any other error storing
  // would replace contents that were never read.
  if (loaded != 0 && loaded != ENOENT) return loaded;
  profile.WriteString(section, key, value);
  return profile.Store(file);
}
