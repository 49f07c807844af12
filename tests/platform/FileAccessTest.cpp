/*
 * Checks two path helpers against files made in a temporary directory: one returns 0 for a
 * readable regular file or -1 with errno telling why not, the other 1, 0 or -1 for a NUL found,
 * none found, or a failure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>

#include "../ui/TempDir.h"
#include "FileAccess.h"

namespace {

TEST(FileAccess, RegularFileReadableTellsWhyNot) {
  TempDir dir;
  WriteFile(dir.File("text.ini"), "[Options]\n");
  WriteFile(dir.File("empty.ini"), "");
  ASSERT_EQ(::mkdir(dir.File("directory").c_str(), 0700), 0);
  // Nothing writes to this FIFO, so an open that waited for a writer would hang here.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;  // 0: readable
  } cases[] = {
      {dir.File("text.ini"), 0},       {dir.File("empty.ini"), 0},
      {dir.File("missing.ini"), ENOENT}, {dir.File("missing/zarnel.ini"), ENOENT},
      {dir.File("directory"), EISDIR}, {dir.File("fifo"), EINVAL},
      {"/dev/null", EINVAL},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    errno = 0;
    int result = RegularFileReadable(row.path);
    // Saved at once, since the checks below may change errno.
    int error = errno;
    EXPECT_EQ(result, row.error == 0 ? 0 : -1);
    if (row.error != 0) {
      EXPECT_EQ(error, row.error);
    }
  }
}

TEST(FileAccess, FileHoldsNulFindsItAnywhere) {
  TempDir dir;
  const struct {
    const char* name;
    // A std::string keeps its length, so NUL bytes survive; the last row has its one NUL at offset
    // 70000.
    std::string bytes;
    int expected;
  } cases[] = {
      {"text", "[Options]\r\nPortIn=1\r\n", 0},
      {"empty", "", 0},
      {"first byte", std::string(1, '\0') + "abc", 1},
      {"beyond the first read", std::string(70000, 'a') + '\0', 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(dir.File(row.name), row.bytes);
    EXPECT_EQ(FileHoldsNul(dir.File(row.name)), row.expected);
  }
  errno = 0;
  EXPECT_EQ(FileHoldsNul(dir.File("missing")), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
