/*
 * Runs ReadSecretFile over real files in a temporary directory and compares the outcome, the mode
 * or errno, and the text left in the CSecretText. The first test varies bytes and permission bits,
 * the second the kind of file and the links to it, the third takes a file closed to its owner. In
 * the refused cases the secret must end up empty. The last test covers CSecretText alone:
 * replacing, copying and clearing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "../ui/TempDir.h"
#include "SecretFile.h"

namespace {

struct SECRET_CASE {
  const char* name;
  std::string bytes;  // the file's bytes
  unsigned mode;
  bool privateOnly;
  int outcome;
  std::string secret;  // SECRET_FILE_OK
};

TEST(SecretFile, FirstLineOfAPrivateRegularFile) {
  // 900 characters past the limit, so the secret has to be exactly SECRET_FILE_READ_MAX long, with
  // the excess dropped and no error.
  const std::string longLine(SECRET_FILE_READ_MAX + 900, 'p');
  const SECRET_CASE cases[] = {
      {"0600 with a line end", "s3cret\n", 0600, true, SECRET_FILE_OK, "s3cret"},
      {"0400", "s3cret\n", 0400, true, SECRET_FILE_OK, "s3cret"},
      {"no line end", "s3cret", 0600, true, SECRET_FILE_OK, "s3cret"},
      {"only the LF is taken away", " s3 cr\tet \r\n", 0600, true, SECRET_FILE_OK, " s3 cr\tet \r"},
      {"the first line only", "first\nsecond\n", 0600, true, SECRET_FILE_OK, "first"},
      {"colon and UTF-8 kept", "p:\xc3\xa4w\n", 0600, true, SECRET_FILE_OK, "p:\xc3\xa4w"},
      // Longer than any password: read far enough to be refused for its length.
      {"a long line is read up to the limit", longLine, 0600, true, SECRET_FILE_OK,
       longLine.substr(0, SECRET_FILE_READ_MAX)},
      {"empty", "", 0600, true, SECRET_FILE_EMPTY, ""},
      {"an empty first line", "\ns3cret\n", 0600, true, SECRET_FILE_EMPTY, ""},
      {"0644 readable by all", "s3cret\n", 0644, true, SECRET_FILE_OPEN_TO_OTHERS, ""},
      {"0640 readable by the group", "s3cret\n", 0640, true, SECRET_FILE_OPEN_TO_OTHERS, ""},
      {"0602 writable by others", "s3cret\n", 0602, true, SECRET_FILE_OPEN_TO_OTHERS, ""},
      {"0620 writable by the group", "s3cret\n", 0620, true, SECRET_FILE_OPEN_TO_OTHERS, ""},
      {"0644 without the mode check", "s3cret\n", 0644, false, SECRET_FILE_OK, "s3cret"},
  };
  TempDir dir;
  for (const SECRET_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string file = dir.File(row.name);
    WriteFile(file, row.bytes);
    // chmod is not subject to the umask, so the file has exactly the row's bits whatever WriteFile
    // gave it.
    ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
    CSecretText secret;
    // Old text in the output shows whether a refusal clears it: the refused rows expect "" and not
    // "left over".
    secret.Assign("left over");
    SECRET_FILE_RESULT result = ReadSecretFile(file, row.privateOnly, &secret);
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.mode, row.mode);
    EXPECT_EQ(secret.Text(), row.secret);
  }
}

TEST(SecretFile, WhatIsNoPrivateFileIsRefusedForWhatItIs) {
  TempDir dir;
  WriteFile(dir.File("private"), "s3cret\n");
  ASSERT_EQ(::chmod(dir.File("private").c_str(), 0600), 0);
  WriteFile(dir.File("public"), "s3cret\n");
  ASSERT_EQ(::chmod(dir.File("public").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.File("directory").c_str(), 0700), 0);
  // No process writes to this FIFO, so an open that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.File("private").c_str(), dir.File("to-private").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("public").c_str(), dir.File("to-public").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("gone").c_str(), dir.File("to-nothing").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("directory").c_str(), dir.File("to-directory").c_str()), 0);
  const struct {
    std::string path;
    int outcome;
    // The errno of a path that could not be reached; 0 where the file was found and judged by its
    // kind or mode. "missing/password" gives ENOENT, "private/password" ENOTDIR, as a regular file
    // stands where a directory is needed.
    int error;
    std::string secret;
  } cases[] = {
      // A link is followed and the file it leads to judged.
      {dir.File("to-private"), SECRET_FILE_OK, 0, "s3cret"},
      {dir.File("to-public"), SECRET_FILE_OPEN_TO_OTHERS, 0, ""},
      {dir.File("to-nothing"), SECRET_FILE_MISSING, ENOENT, ""},
      {dir.File("to-directory"), SECRET_FILE_DIRECTORY, 0, ""},
      {dir.File("missing"), SECRET_FILE_MISSING, ENOENT, ""},
      {dir.File("missing/password"), SECRET_FILE_MISSING, ENOENT, ""},
      {dir.File("private/password"), SECRET_FILE_UNREADABLE, ENOTDIR, ""},
      {dir.File("directory"), SECRET_FILE_DIRECTORY, 0, ""},
      {dir.File("fifo"), SECRET_FILE_NOT_REGULAR, 0, ""},
      {"/dev/null", SECRET_FILE_NOT_REGULAR, 0, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    CSecretText secret;
    SECRET_FILE_RESULT result = ReadSecretFile(row.path, true, &secret);
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(secret.Text(), row.secret);
  }
}

TEST(SecretFile, AFileItsOwnerMayNotReadIsUnreadable) {
  // Root passes the permission check, so the EACCES expected below would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  WriteFile(dir.File("locked"), "s3cret\n");
  // Mode 0000 grants nothing to group or others either, so the refusal comes from the denied
  // access and not from the privacy rule.
  ASSERT_EQ(::chmod(dir.File("locked").c_str(), 0000), 0);
  CSecretText secret;
  SECRET_FILE_RESULT result = ReadSecretFile(dir.File("locked"), true, &secret);
  EXPECT_EQ(result.outcome, SECRET_FILE_UNREADABLE);
  EXPECT_EQ(result.error, EACCES);
  EXPECT_TRUE(secret.Empty());
}

TEST(SecretText, ReplacedAndCopiedTextsStayWhole) {
  CSecretText text;
  // A long text replaced by a short one: nothing of the 300 characters may show behind "short".
  text.Assign(std::string(300, 'a'));
  text.Assign("short");
  EXPECT_EQ(text.Text(), "short");
  // The copy must not depend on the original's text, which is cleared next.
  CSecretText copy = text;
  text.Clear();
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(copy.Text(), "short");
  EXPECT_STREQ(copy.CStr(), "short");
}

}  // namespace
