#pragma once
// A private X display for tests that need a real notification area or a
// window manager: Xvfb on a free display number (no TCP), trayer as the
// tray host, openbox as the window manager, each stopped by its process
// id. Start() runs before the QApplication exists.
#include <sys/types.h>

#include <QRect>
#include <QString>

#include <string>

class XSession {
 public:
  ~XSession() { Stop(); }

  // Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") plus, if asked,
  // the tray host; sets DISPLAY. False with `error` set on failure.
  bool Start(std::string* error, const char* screen = "1024x768x24", bool trayHost = true);
  void Stop();

  bool StartTrayHost();
  void StopTrayHost();
  bool TrayHostRunning() const { return m_trayHost > 0; }

  // openbox, ready once it has announced itself on the root window.
  bool StartWindowManager();

  const std::string& Display() const { return m_display; }

 private:
  pid_t m_xvfb = -1;
  pid_t m_trayHost = -1;
  pid_t m_windowManager = -1;
  std::string m_display;
};

XSession& TheXSession();

// Runs `program` with `arguments` (at most 5 s): its standard output, or an
// empty string when it failed.
QString RunTool(const QString& program, const QStringList& arguments);

// The window tree under the tray host's panel holds a window named `name`.
bool DockedInTrayHost(const QString& name);

// Moves the pointer to `point` and clicks `button` `count` times (xdotool).
bool ClickAt(const QPoint& point, int button, int count);
