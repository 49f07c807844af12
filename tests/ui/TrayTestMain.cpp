// GoogleTest entry for the tests with a real notification area: a private
// Xvfb display with trayer as the tray host, started before the
// QApplication (on the xcb platform, whatever the environment says) and
// stopped by process id at the end.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "XSession.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the cases.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  std::string error;
  if (!TheXSession().Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  // No desktop bus here: the icon goes to the X tray host.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  int result;
  {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarnel"));
    QApplication::setQuitOnLastWindowClosed(false);
    result = RUN_ALL_TESTS();
  }
  TheXSession().Stop();
  return result;
}
