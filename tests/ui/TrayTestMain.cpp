// GoogleTest entry for the tests on a real X server: a private Xvfb display
// (of ZARNEL_XVFB_SCREEN, or of the environment's variable of that name),
// with trayer as the tray host unless ZARNEL_XVFB_NO_TRAY and openbox as the
// window manager if ZARNEL_XVFB_WINDOW_MANAGER, started before the
// QApplication (on the xcb platform, whatever the environment says) and
// stopped by process id at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef ZARNEL_FOLLOW_LOCALE
#include "Translation.h"
#endif
#include "XSession.h"

#ifndef ZARNEL_XVFB_SCREEN
#define ZARNEL_XVFB_SCREEN "1024x768x24"
#endif
#ifdef ZARNEL_XVFB_NO_TRAY
constexpr bool TRAY_HOST = false;
#else
constexpr bool TRAY_HOST = true;
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the cases.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  std::string error;
  const QByteArray screen = qEnvironmentVariableIsEmpty("ZARNEL_XVFB_SCREEN") ? QByteArray(ZARNEL_XVFB_SCREEN)
                                                                            : qgetenv("ZARNEL_XVFB_SCREEN");
  if (!TheXSession().Start(&error, screen.constData(), TRAY_HOST)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
#ifdef ZARNEL_XVFB_WINDOW_MANAGER
  if (!TheXSession().StartWindowManager()) {
    std::fprintf(stderr, "openbox did not start (is the openbox package installed?)\n");
    TheXSession().Stop();
    return 1;
  }
#endif
  qputenv("QT_QPA_PLATFORM", "xcb");
  // No desktop bus here: the icon goes to the X tray host.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  int result;
  {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarnel"));
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef ZARNEL_FOLLOW_LOCALE
    // In the language of the locale, as the program starts.
    CTranslation translation;
    translation.Apply(QLocale::system());
#endif
    result = RUN_ALL_TESTS();
  }
  TheXSession().Stop();
  return result;
}
