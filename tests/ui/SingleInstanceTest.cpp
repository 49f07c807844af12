// One instance per settings file, in one process: the socket's name is the
// file's whatever the path that names it, a later claim raises the first,
// a socket left by a crash is replaced, one that never answers is told
// apart; and the window comes up when asked, from the tray too.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "SingleInstance.h"
#include "WindowFixture.h"

namespace {

// A later start runs in a thread of its own: its claim blocks until the
// first answers, which needs this thread's event loop.
CSingleInstance::Claim ClaimFromAnotherThread(const QString& file) {
  std::atomic<bool> done = false;
  CSingleInstance::Claim claim = CSingleInstance::Claim::FIRST;
  std::thread later([&] {
    CSingleInstance instance(file);
    claim = instance.TryClaim();
    done = true;
  });
  WaitFor([&] { return done.load(); }, 20000);
  later.join();
  return claim;
}

// A unix socket bound at `path`, listening or not, as a process leaves it
// that ended without removing it.
int BoundSocket(const QString& path, bool listening) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  if (listening) ::listen(fd, 4);
  return fd;
}

class SingleInstanceTest : public WindowTest {
 protected:
  QString File() const { return QString::fromStdString(IniPath()); }
};

TEST_F(SingleInstanceTest, OneNamePerFileWhateverThePath) {
  std::filesystem::create_directories(m_dir.File("sub"));
  std::filesystem::create_directory_symlink(m_dir.Path(), m_dir.File("link"));
  const QString name = CSingleInstance::ServerName(File());
  for (const std::string& path :
       {m_dir.File("./zarnel.ini"), m_dir.File("sub/../zarnel.ini"), m_dir.File("link/zarnel.ini")})
    EXPECT_EQ(CSingleInstance::ServerName(QString::fromStdString(path)), name) << path;
  WriteIni("[Settings]\n");  // once the file exists
  EXPECT_EQ(CSingleInstance::ServerName(QString::fromStdString(m_dir.File("link/zarnel.ini"))), name);
  EXPECT_NE(CSingleInstance::ServerName(QString::fromStdString(m_dir.File("sub/zarnel.ini"))), name);
  EXPECT_NE(CSingleInstance::ServerName(QString::fromStdString(m_dir.File("other.ini"))), name);
}

TEST_F(SingleInstanceTest, LaterClaimRaisesTheFirst) {
  CSingleInstance first(File());
  int raised = 0;
  QObject::connect(&first, &CSingleInstance::raiseRequested, [&] { ++raised; });
  ASSERT_EQ(first.TryClaim(), CSingleInstance::Claim::FIRST);
  ASSERT_TRUE(first.Listening());
  for (int start = 1; start <= 2; ++start) {
    EXPECT_EQ(ClaimFromAnotherThread(QString::fromStdString(m_dir.File("./zarnel.ini"))),
              CSingleInstance::Claim::RAISED);
    EXPECT_TRUE(WaitFor([&] { return raised == start; }));
  }
}

TEST_F(SingleInstanceTest, SocketLeftByACrashIsReplaced) {
  const QString name = CSingleInstance::ServerName(File());
  const int left = BoundSocket(name, false);
  ASSERT_GE(left, 0);
  ::close(left);  // the file stays, nobody listens
  ASSERT_TRUE(QFile::exists(name));
  CSingleInstance first(File());
  EXPECT_EQ(first.TryClaim(), CSingleInstance::Claim::FIRST);
  EXPECT_TRUE(first.Listening());
  EXPECT_EQ(ClaimFromAnotherThread(File()), CSingleInstance::Claim::RAISED);
}

// A hung first instance: its socket accepts (the system does that) but no
// answer comes. Waits out the answer time.
TEST_F(SingleInstanceTest, HolderThatNeverAnswersIsToldApart) {
  const int holder = BoundSocket(CSingleInstance::ServerName(File()), true);
  ASSERT_GE(holder, 0);
  CSingleInstance later(File());
  EXPECT_EQ(later.TryClaim(), CSingleInstance::Claim::SILENT);
  EXPECT_FALSE(later.Listening());
  ::close(holder);
  ::unlink(QFile::encodeName(CSingleInstance::ServerName(File())).constData());
}

TEST_F(SingleInstanceTest, RaiseShowsTheWindowHiddenOrNot) {
  CMainDlg& dialog = Create();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.OnHideShow();  // as to the tray
  ASSERT_TRUE(dialog.IsHidden());
  dialog.Raise();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.IsHidden());
  dialog.showMinimized();
  dialog.Raise();
  EXPECT_TRUE(WaitFor([&] { return dialog.isVisible() && !dialog.isMinimized(); }));
}

}  // namespace
