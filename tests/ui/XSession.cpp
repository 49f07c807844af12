/*
 * Runs a private X display for the tests and looks at it from outside. Start launches Xvfb and
 * sets DISPLAY, which the tray host, the window manager, the shell probes and the tools inherit,
 * so it has to come first. The child process ids stay in the one shared session until Stop ends
 * them. The helpers at the end run X tools to find docked icons and to click.
 */
#include "XSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

pid_t Spawn(const char* const* argv, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child gets its own process group, so nothing it starts outlives it.
  setpgid(0, 0);
  // Closes what the child inherited, so that it does not hold the parent's files and pipes open;
  // keepFd is the one it is meant to write to.
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  execvp(argv[0], const_cast<char* const*>(argv));
  // Reached only if the program could not be run. _exit skips the exit handlers and the buffered
  // output copied from the parent.
  _exit(127);
}

// SIGTERM, then SIGKILL after two seconds.
void StopProcess(pid_t* pid) {
  // Zero or a negative id would make kill signal a whole group or more. Ended processes are set to
  // -1, so a second call does nothing.
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

}  // namespace

XSession& TheXSession() {
  static XSession session;
  return session;
}

bool XSession::Start(std::string* error, const char* screen, bool trayHost) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "pipe failed";
    return false;
  }
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset", nullptr};
  m_xvfb = Spawn(argv, fds[1]);
  // The parent's copy of the write end must go: while it is open, the read below would never see
  // the end of the pipe if Xvfb died.
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  // Read up to the newline, "99" gives the display ":99"; an end of the pipe before any digit
  // leaves the number empty, which means failure.
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (m_xvfb < 0 || number.empty()) {
    *error = "Xvfb did not start (is the xvfb package installed?)";
    Stop();
    return false;
  }
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
  if (trayHost && !StartTrayHost()) {
    *error = "trayer did not start (is the trayer package installed?)";
    Stop();
    return false;
  }
  return true;
}

// Starts `argv` into `*pid` and waits (at most 5 s) until the shell command
// `ready` succeeds: false, with *pid cleared if it ended, when it does not.
// This may run before any QApplication, so no QProcess here.
static bool SpawnUntil(const char* const* argv, const char* ready, pid_t* pid) {
  *pid = Spawn(argv);
  for (int i = 0; i < 250; ++i) {
    // Tested before the probe, so a program that is not installed (exit code 127) fails at once
    // instead of after the full wait.
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return false;
    }
    if (std::system(ready) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The process still runs here, so its id is kept for Stop.
  return false;
}

// Ready once its panel window exists (it takes the tray selection first).
bool XSession::StartTrayHost() {
  const char* argv[] = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                        "--height", "24", "--SetDockType", "true", nullptr};
  return SpawnUntil(argv, "xwininfo -root -tree 2>/dev/null | grep -q '(\"panel\" \"trayer\")'", &m_trayHost);
}

void XSession::StopTrayHost() { StopProcess(&m_trayHost); }

// Ready when it has set _NET_SUPPORTING_WM_CHECK on the root window (it
// owns the screen's selection by then).
bool XSession::StartWindowManager() {
  const char* argv[] = {"openbox", "--sm-disable", nullptr};
  return SpawnUntil(argv, "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id #'",
                    &m_windowManager);
}

void XSession::Stop() {
  // The X clients end before the server they are connected to.
  StopProcess(&m_windowManager);
  StopTrayHost();
  StopProcess(&m_xvfb);
}

// Gives the tool's output, or an empty string if it hangs, crashes or fails; a success that prints
// nothing looks the same.
QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(1000);
    return QString();
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

bool DockedInTrayHost(const QString& name) {
  const QStringList lines =
      RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
          .split(QLatin1Char('\n'));
  auto indent = [](const QString& line) {
    int n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' ')) ++n;
    return n;
  };
  // xwininfo shows nesting by indentation: with the panel at 5 spaces, lines at 8 are inside it
  // and the next line at 5 ends the search. The quotes around the name keep "zarnel" from matching
  // "zarnel2".
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines[i].contains(QStringLiteral("(\"panel\" \"trayer\")"))) continue;
    const int panel = indent(lines[i]);
    for (int j = i + 1; j < lines.size(); ++j) {
      const QString& line = lines[j];
      if (line.trimmed().isEmpty()) continue;
      if (indent(line) <= panel) break;
      if (line.contains(QLatin1Char('"') + name + QLatin1Char('"'))) return true;
    }
  }
  return false;
}

static bool MoveTo(const QPoint& point) {
  // mousemove prints nothing by itself; getmouselocation adds output, so an empty result means
  // failure.
  return !RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                               QString::number(point.x()), QString::number(point.y()),
                                               QStringLiteral("getmouselocation")})
              .isEmpty();
}

// A count of 2 makes a double click, with 80 ms between the clicks.
bool ClickAt(const QPoint& point, int button, int count) {
  if (!MoveTo(point)) return false;
  QProcess click;
  click.start(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"),
                                          QString::number(count), QStringLiteral("--delay"),
                                          QStringLiteral("80"), QString::number(button)});
  return click.waitForFinished(5000) && click.exitCode() == 0;
}
