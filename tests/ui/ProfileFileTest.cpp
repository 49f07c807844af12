/*
 * Writes small settings files byte by byte into a temporary directory and checks what the profile
 * functions make of them. Most tests are tables: a loop puts a row's content on disk, calls a
 * reader or writer and compares the result, with SCOPED_TRACE naming the row that failed. Readers
 * report a missing key, section or file only by handing back the caller's default, while writers
 * return 0 or an error number. The later tests combine both directions and then turn to junk,
 * oversized, non-regular and very long input.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ProfileFile.h"
#include "TempDir.h"

namespace {

using namespace std::string_literals;

// Content is a std::string rather than a char pointer so that a row can hold a NUL byte. Rows
// whose key must not be found expect the word "default", which is the fallback the loop passes in.
struct READ_CASE {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;
};

// How a stored value reads back, as profile readers do it.
TEST(UiProfileFile, ReadsValuesByTheReaderRules) {
  // A key that is present but empty gives "", not the fallback. The NUL row needs its s suffix:
  // without it the string would be built from a char pointer and end at "ab", so the bytes after
  // the NUL would never reach the file.
  const READ_CASE cases[] = {
      {"plain", "[Options]\nPortIn=8080\n", "Options", "PortIn", "8080"},
      {"section and key ignore case", "[oPTIONS]\nportin=1\n", "Options", "PortIn", "1"},
      {"blanks around names and value", "  [ Options ]  \n  PortIn \t=   80 80 \t\n", "Options",
       "PortIn", "80 80"},
      {"double quotes removed", "[Options]\nA=\" x y \"\n", "Options", "A", " x y "},
      {"single quotes removed", "[Options]\nA='x'\n", "Options", "A", "x"},
      {"only one pair of quotes", "[Options]\nA=\"\"x\"\"\n", "Options", "A", "\"x\""},
      {"unbalanced quote kept", "[Options]\nA=\"x\n", "Options", "A", "\"x"},
      {"mixed quotes kept", "[Options]\nA=\"x'\n", "Options", "A", "\"x'"},
      {"present but empty", "[Options]\nA=\nB=2\n", "Options", "A", ""},
      {"value holds '='", "[Options]\nA=b=c\n", "Options", "A", "b=c"},
      {"CR LF line ends", "[Options]\r\nA=1\r\nB=2\r\n", "Options", "A", "1"},
      {"last line without line end", "[Options]\nA=1", "Options", "A", "1"},
      {"first of two keys", "[Options]\nA=1\na=2\n", "Options", "A", "1"},
      {"second occurrence of the section", "[Options]\nA=1\n[Other]\nB=0\n[options]\nB=2\n",
       "Options", "B", "2"},
      {"value ends at a NUL", "[Options]\nA=ab\0cd\n"s, "Options", "A", "ab"},
      {"other section only", "[Other]\nA=1\n", "Options", "A", "default"},
      {"key before any section", "A=1\n[Options]\n", "Options", "A", "default"},
      {"comment is no key", "[Options]\n;A=1\n#A=2\n", "Options", "A", "default"},
      {"line without '='", "[Options]\nA\n", "Options", "A", "default"},
      {"key is a prefix", "[Options]\nAB=1\n", "Options", "A", "default"},
      {"section is a prefix", "[Options2]\nA=1\n", "Options", "A", "default"},
      {"empty file", "", "Options", "A", "default"},
  };
  TempDir dir;
  std::string file = dir.File("read.ini");
  for (const READ_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(file, row.content);
    EXPECT_EQ(ProfileReadString(file, row.section, row.key, "default"), row.expected);
  }
}

// A settings file without its section gives the defaults; the runner says so.
TEST(UiProfileFile, FindsASectionByItsHeaderLineOnly) {
  const struct {
    const char* name;
    std::string content;
    bool found;
  } cases[] = {
      {"with keys", "[Options]\nA=1\n", true},
      {"without keys, last line", "[Other]\nA=1\n[Options]", true},
      {"any case, blanks inside", "  [ oPTIONS ]\n", true},
      {"other section only", "[Other]\nA=1\n", false},
      {"keys without a section", "PortIn=1\nAddressOut=127.0.0.1\n", false},
      {"in a comment", ";[Options]\n#[Options]\n", false},
      {"a prefix", "[Options2]\n", false},
      {"empty file", "", false},
  };
  TempDir dir;
  std::string file = dir.File("section.ini");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(file, row.content);
    CProfileFile profile;
    // Loading must succeed for every row, the empty file included, so a false from HasSection
    // means the header is absent and not that the file could not be read.
    ASSERT_EQ(profile.Load(file), 0);
    EXPECT_EQ(profile.HasSection("Options"), row.found);
  }
}

// The fallback 77 is for a missing key only; a value without leading digits, such as "abc" or "-
// 4", reads as 0. Numbers beyond the signed range wrap at 32 bits: 4294967295 is 2^32 - 1 and
// becomes -1, and 2147483648 becomes INT32_MIN.
TEST(UiProfileFile, ReadsIntegersAsSignedDecimalPrefix) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {
      {"42", 42},      {"-7", -7},    {"+5", 5},           {"12abc", 12},
      {"abc", 0},      {"", 0},       {"  -3  ", -3},      {"\"9\"", 9},
      {"- 4", 0},      {"0x10", 0},   {"4294967295", -1},  {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
  };
  TempDir dir;
  std::string file = dir.File("int.ini");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    WriteFile(file, "[Options]\nN="s + row.value + "\n");
    EXPECT_EQ(ProfileReadInt(file, "Options", "N", 77), row.expected);
  }
  EXPECT_EQ(ProfileReadInt(file, "Options", "Missing", 77), 77);
  EXPECT_EQ(ProfileReadInt(dir.File("none.ini"), "Options", "N", -1), -1);
}

// The after field is the whole file as it must stand once the key is written, so a changed byte in
// any other line fails the row too.
struct WRITE_CASE {
  const char* name;
  const char* before;  // null: no file
  const char* key;
  const char* value;
  const char* after;
};

TEST(UiProfileFile, WritesOnlyTheKeyLine) {
  // In the spelling row "  portin = 5 " becomes "portin=9": the key keeps its case, but the blanks
  // around it go. A new key goes after the last entry of its section, ahead of the blank line that
  // parts it from the next one.
  const WRITE_CASE cases[] = {
      {"creates file and section", nullptr, "PortIn", "1", "[Options]\nPortIn=1\n"},
      {"replaces, keeps other lines",
       "; comment\n[Other]\nPortIn=1\n[Options]\nPortIn=5\nUnknown=7\n", "PortIn", "9",
       "; comment\n[Other]\nPortIn=1\n[Options]\nPortIn=9\nUnknown=7\n"},
      {"keeps the file's spelling", "[OPTIONS]\n  portin = 5 \n", "PortIn", "9",
       "[OPTIONS]\nportin=9\n"},
      {"adds at the end of its section", "[Options]\nA=1\n\n[Other]\nB=2\n", "C", "3",
       "[Options]\nA=1\nC=3\n\n[Other]\nB=2\n"},
      {"adds the section at the end", "[Other]\nB=2\n", "C", "3", "[Other]\nB=2\n[Options]\nC=3\n"},
      {"keeps CR LF line ends", "[Options]\r\nA=1\r\n", "B", "2", "[Options]\r\nA=1\r\nB=2\r\n"},
      {"ends the last line", "[Options]\nA=1", "B", "2", "[Options]\nA=1\nB=2\n"},
      {"writes the value as given", "[Options]\n", "A", " \"q\" ", "[Options]\nA= \"q\" \n"},
      {"cuts a value at its line break", "[Options]\n", "A", "x\r\ny", "[Options]\nA=x\n"},
      {"writes an empty value", "[Options]\nA=1\n", "A", "", "[Options]\nA=\n"},
  };
  TempDir dir;
  for (const WRITE_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row has a file of its own, so the row with a null before really starts without one. The
    // row's name becomes part of the file name and therefore must not contain a slash.
    std::string file = dir.File(std::string(row.name) + ".ini");
    if (row.before != nullptr) WriteFile(file, row.before);
    EXPECT_EQ(ProfileWriteString(file, "Options", row.key, row.value), 0);
    EXPECT_EQ(ReadFile(file), row.after);
  }
}

TEST(UiProfileFile, WrittenValuesReadBack) {
  TempDir dir;
  std::string file = dir.File("round.ini");
  const std::vector<std::pair<const char*, std::string>> values = {
      {"Text", "some text"}, {"Empty", ""}, {"Number", "-12"}, {"Path", "/a b/c=d"}};
  // All values are written before any is read, so a write that damaged an earlier key would show.
  // The path holds an '=' itself, which must stay in the value.
  for (const auto& [key, value] : values) ASSERT_EQ(ProfileWriteString(file, "Options", key, value), 0);
  // The fallback "x" equals none of the values, which tells the stored empty one from a missing
  // key.
  for (const auto& [key, value] : values) EXPECT_EQ(ProfileReadString(file, "Options", key, "x"), value);
  EXPECT_EQ(ProfileReadInt(file, "Options", "Number", 0), -12);
}

TEST(UiProfileFile, BinaryJunkReadsAsDefaultsAndSurvivesWrites) {
  TempDir dir;
  std::string file = dir.File("junk.ini");
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(5);
  std::string junk(256 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  WriteFile(file, junk);
  EXPECT_EQ(ProfileReadString(file, "Options", "PortIn", "9999"), "9999");
  EXPECT_EQ(ProfileReadInt(file, "Options", "BindAddress", 3), 3);
  EXPECT_EQ(ProfileWriteString(file, "Options", "PortIn", "1"), 0);
  EXPECT_EQ(ProfileReadString(file, "Options", "PortIn", "9999"), "1");
}

// A huge file must neither be read into memory nor be replaced by a write.
TEST(UiProfileFile, OversizedFileReadsAsDefaultsAndIsNotWritten) {
  TempDir dir;
  std::string file = dir.File("huge.ini");
  WriteFile(file, "[Options]\nPortIn=1\n");
  // The shift is done in off_t because 1 << 32 does not fit an int. The result, 4294967296, is
  // also one more than 32 bits can hold, so a size cut to 32 bits would look like 0.
  const off_t size = off_t{1} << 32;
  // Growing the file this way leaves the valid PortIn=1 at its start, so getting "9999" below
  // shows that the size alone rules the file out.
  ASSERT_EQ(::truncate(file.c_str(), size), 0);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(ProfileReadString(file, "Options", "PortIn", "9999"), "9999");
  EXPECT_EQ(ProfileWriteString(file, "Options", "PortIn", "2"), EFBIG);
  // The time limit catches an attempt to go through the 4 GiB, even one that ends with the right
  // results.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, size);
}

TEST(UiProfileFile, NonRegularFilesReadAsDefaults) {
  TempDir dir;
  std::string fifo = dir.File("fifo.ini");
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so
  // a reader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ProfileReadString(fifo, "Options", "A", "d"), "d");
  EXPECT_NE(ProfileWriteString(fifo, "Options", "A", "1"), 0);
  EXPECT_EQ(ProfileReadString(dir.Path(), "Options", "A", "d"), "d");
  EXPECT_NE(ProfileWriteString(dir.Path(), "Options", "A", "1"), 0);
  EXPECT_NE(ProfileWriteString(dir.File("no/such/dir.ini"), "Options", "A", "1"), 0);
}

TEST(UiProfileFile, LongLinesReadWhole) {
  TempDir dir;
  std::string file = dir.File("long.ini");
  // One line of 1048576 characters must come back uncut, and B after it shows that parsing goes on
  // correctly at the next line.
  std::string value(1 << 20, 'v');
  WriteFile(file, "[Options]\nA=" + value + "\nB=2\n");
  EXPECT_EQ(ProfileReadString(file, "Options", "A", ""), value);
  EXPECT_EQ(ProfileReadInt(file, "Options", "B", 0), 2);
}

}  // namespace
