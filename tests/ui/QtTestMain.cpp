// GoogleTest entry for the window tests: one QApplication for the whole
// program, on the offscreen platform unless told otherwise (test discovery
// runs the program without the test's environment), and without a session
// bus unless built for the secret-store test.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef ZARNEL_KEEP_SESSION_BUS
  // No secret store answers without a session bus: the window tests never
  // reach the desktop's own keyring.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarnel-test-bus");
#endif
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
