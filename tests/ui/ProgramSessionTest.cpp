// The zarnel program itself, started twice as a user would, under openbox
// on Xvfb: where the window was is where it comes back; a remembered place
// on a screen that is gone, or a state file that is garbage, gives the
// default place; a second start with the same settings file raises the
// first window and ends with 0, also after a crash left the first's socket
// behind; another settings file is another instance.
//
// Each case runs a copy of the program in a directory of its own, so that
// its settings file (beside the program) and runtime directory are the
// case's alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "WaitFor.h"
#include "XSession.h"

namespace {

// Starts and windows take longer on a busy machine: these bound a wait, no
// case depends on them.
constexpr int START_MS = 30000;
constexpr int CHANGE_MS = 10000;

QString Xdotool(const QStringList& arguments) { return RunTool(QStringLiteral("xdotool"), arguments).trimmed(); }

// xdotool ran and succeeded (most of its commands print nothing).
bool Xdo(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), arguments);
  return process.waitForFinished(CHANGE_MS) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// The client window's place and size on the root window, as xwininfo tells it.
QRect WindowRect(const QString& window) {
  const QString info = RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
  auto field = [&](const char* name) {
    const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
    return pattern.match(info).captured(1).toInt();
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

bool Viewable(const QString& window) {
  return RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
      .contains(QStringLiteral("Map State: IsViewable"));
}

QRect Screen() {
  const QString info = RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
  const QRegularExpression size(QStringLiteral("-geometry (\\d+)x(\\d+)"));
  const QRegularExpressionMatch match = size.match(info);
  return {0, 0, match.captured(1).toInt(), match.captured(2).toInt()};
}

// One copy of the program with its own settings directory.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& directory) : m_directory(directory) {
    std::filesystem::create_directories(directory + "/run");
    std::filesystem::permissions(directory + "/run", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(ZARNEL_PROGRAM, Program());
  }
  std::string Program() const { return m_directory + "/zarnel"; }
  std::string StateFile() const { return m_directory + "/zarnel-window.ini"; }
  const std::string& Directory() const { return m_directory; }

 private:
  std::string m_directory;
};

// A started program, killed at the end if it is still running.
class Started {
 public:
  explicit Started(const ProgramCopy& copy) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(copy.Directory() + "/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromStdString(copy.Program()), {});
    m_process.waitForStarted(START_MS);
  }
  ~Started() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(5000);
  }

  // Its main window once it is shown, or an empty string.
  QString Window() {
    if (m_window.isEmpty()) m_window = WindowNamed(QStringLiteral("^Zarnel v"));
    return m_window;
  }
  // Its first shown window whose title matches `pattern`, once there is one.
  QString WindowNamed(const QString& pattern) {
    QString found;
    WaitFor(
        [&] {
          found = Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(m_process.processId()), QStringLiteral("--name"),
                           pattern})
                      .section(QLatin1Char('\n'), 0, 0);
          return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        START_MS);
    return found;
  }
  // The live view, opened by its shortcut in the main window.
  QString LiveView() {
    const QString main = Window();
    if (main.isEmpty() || !Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main,
                                QStringLiteral("key"), QStringLiteral("ctrl+l")}))
      return QString();
    return WindowNamed(QStringLiteral("Live View"));
  }
  // Its exit code once it has ended by itself; -1 when it did not.
  int Ended() {
    if (!m_process.waitForFinished(START_MS) || m_process.exitStatus() != QProcess::NormalExit) return -1;
    return m_process.exitCode();
  }
  bool Running() const { return m_process.state() == QProcess::Running; }
  // As the window manager closes it (Alt+F4 on the active window).
  bool Close() {
    const QString window = Window();
    return !window.isEmpty() &&
           Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                QStringLiteral("alt+F4")}) &&
           Ended() == 0;
  }
  void Crash() {
    m_process.kill();
    m_process.waitForFinished(5000);
  }

 private:
  QProcess m_process;
  QString m_window;
};

class ProgramSession : public testing::Test {
 protected:
  TempDir m_dir;
  ProgramCopy m_copy{m_dir.File("first")};
};

// Moved by the window manager as a user drags them; the live view resized
// too, and left open as the program quits.
TEST_F(ProgramSession, MovedWindowsComeBackWhereTheyWereAfterARestart) {
  QRect mainBefore, viewBefore;
  {
    Started first(m_copy);
    const QString window = first.Window();
    ASSERT_FALSE(window.isEmpty());
    const QRect opened = WindowRect(window);
    const QPoint target(opened.x() > 200 ? 40 : 300, opened.y() > 150 ? 30 : 200);
    ASSERT_TRUE(
        Xdo({QStringLiteral("windowmove"), window, QString::number(target.x()), QString::number(target.y())}));
    ASSERT_TRUE(WaitFor([&] { return WindowRect(window).topLeft() != opened.topLeft(); }, CHANGE_MS));
    mainBefore = WindowRect(window);

    const QString view = first.LiveView();
    ASSERT_FALSE(view.isEmpty());
    const QRect viewOpened = WindowRect(view);
    ASSERT_TRUE(Xdo({QStringLiteral("windowsize"), view, QString::number(viewOpened.width() - 50),
                     QString::number(viewOpened.height() - 40)}));
    ASSERT_TRUE(Xdo({QStringLiteral("windowmove"), view, QStringLiteral("500"), QStringLiteral("300")}));
    ASSERT_TRUE(WaitFor(
        [&] {
          const QRect now = WindowRect(view);
          return now.size() != viewOpened.size() && now.topLeft() != viewOpened.topLeft();
        },
        CHANGE_MS));
    viewBefore = WindowRect(view);
    ASSERT_TRUE(first.Close());
  }
  const std::string state = ReadFile(m_copy.StateFile());
  for (const char* key : {"[MainWindow]", "[LiveView]", "Splitter=@ByteArray("})
    ASSERT_NE(state.find(key), std::string::npos) << key << " in " << state;
  Started again(m_copy);
  const QString window = again.Window();
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(WindowRect(window), mainBefore);
  const QString view = again.LiveView();
  ASSERT_FALSE(view.isEmpty());
  EXPECT_EQ(WindowRect(view), viewBefore);
}

// A remembered place on a screen that is gone, or a file that is not one:
// the program starts and its window is where it opens by default, on the
// screen there is.
TEST_F(ProgramSession, RememberedPlaceOffEveryScreenOrGarbageGivesTheDefault) {
  QRect byDefault;
  {
    Started first(m_copy);
    ASSERT_FALSE(first.Window().isEmpty());
    byDefault = WindowRect(first.Window());
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a screen that is gone", "[MainWindow]\nGeometry=@Rect(5000 100 600 400)\n"},
      {"garbage", std::string("\x7f\x45\x4c\x46\x02\x01\x00[MainWindow\n\xff\xfe", 16)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(m_copy.StateFile(), c.text);
    Started run(m_copy);
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(WindowRect(window), byDefault);
    EXPECT_TRUE(Screen().contains(WindowRect(window)));
  }
}

TEST_F(ProgramSession, SecondStartRaisesTheFirstAndEnds) {
  Started first(m_copy);
  const QString window = first.Window();
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(Xdo({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
  ASSERT_TRUE(WaitFor([&] { return !Viewable(window); }, CHANGE_MS));

  Started second(m_copy);
  EXPECT_EQ(second.Ended(), 0);
  EXPECT_TRUE(WaitFor([&] { return Viewable(window); }, CHANGE_MS));
  EXPECT_TRUE(first.Running());
}

// SIGKILL leaves the socket file: the next start must not take it for a
// running instance, and must answer the start after it.
TEST_F(ProgramSession, SocketLeftByACrashDoesNotBlockAStart) {
  {
    Started first(m_copy);
    ASSERT_FALSE(first.Window().isEmpty());
    first.Crash();
  }
  bool socketLeft = false;
  for (const auto& entry : std::filesystem::directory_iterator(m_copy.Directory() + "/run"))
    socketLeft = socketLeft || entry.is_socket();
  ASSERT_TRUE(socketLeft);

  Started again(m_copy);
  ASSERT_FALSE(again.Window().isEmpty());
  Started third(m_copy);
  EXPECT_EQ(third.Ended(), 0);
  EXPECT_TRUE(again.Running());
}

TEST_F(ProgramSession, AnotherSettingsFileIsAnotherInstance) {
  const ProgramCopy other(m_dir.File("other"));
  Started first(m_copy);
  ASSERT_FALSE(first.Window().isEmpty());
  Started second(other);
  EXPECT_FALSE(second.Window().isEmpty());
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());
}

}  // namespace
