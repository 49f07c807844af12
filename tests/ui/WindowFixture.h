/*
 * Lets a window test work a real main dialog through its control ids. A test may write the ini
 * file first, then calls Create, and only after that the helpers that reach controls, since
 * m_dialog is null until then. TearDown ends a relay that still runs before the dialog goes.
 */
#pragma once
// A main dialog on the offscreen platform with its own settings directory.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "ControlIds.h"
#include "MainDlg.h"
#include "TempDir.h"
#include "WaitFor.h"

class WindowTest : public testing::Test {
 protected:
  void TearDown() override {
    // Stopping takes effect later, so the event loop runs until the counters show it; after
    // WaitFor's five seconds the dialog is destroyed anyway.
    if (m_dialog != nullptr && m_dialog->Relay().Counters().running != 0) {
      m_dialog->Relay().Stop();
      WaitFor([&] { return m_dialog->Relay().Counters().running == 0; });
    }
    m_dialog.reset();
  }

  std::string IniPath() const { return m_dir.File("zarnel.ini"); }
  void WriteIni(const std::string& text) const { WriteFile(IniPath(), text); }
  std::string Ini() const { return ReadFile(IniPath()); }
  // The added newlines make this a match of a whole line: "Port=80" is not found in "Port=8080".
  // The file's last line counts only if it ends in a newline.
  bool IniHas(const std::string& line) const { return ("\n" + Ini()).find("\n" + line + "\n") != std::string::npos; }

  // In the test's own directory, or in `directory` (a second process's window).
  CMainDlg& Create(const std::string& directory = std::string()) {
    // On a second call the new dialog is built before the old one is destroyed; references from
    // the earlier call end there.
    m_dialog = std::make_unique<CMainDlg>(QString::fromStdString(directory.empty() ? m_dir.Path() : directory));
    EXPECT_TRUE(m_dialog->Create());
    return *m_dialog;
  }

  QWidget* Control(int id) const { return m_dialog->Control(id); }
  template <class T>
  T* As(int id) const { return qobject_cast<T*>(Control(id)); }
  // Each cast gives null for a widget of another type, so the first that fits decides. The last is
  // not tested: the id must be of one of these five kinds.
  QString Text(int id) const {
    if (auto* edit = As<QLineEdit>(id)) return edit->text();
    if (auto* label = As<QLabel>(id)) return label->text();
    if (auto* list = As<QComboBox>(id)) return list->currentText();
    if (auto* button = As<QAbstractButton>(id)) return button->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
    return As<QPlainTextEdit>(id)->toPlainText();
  }
  bool Enabled(int id) const { return Control(id)->isEnabled(); }
  bool Checked(int id) const { return As<QAbstractButton>(id)->isChecked(); }
  void SetText(int id, const char* text) const { As<QLineEdit>(id)->setText(QString::fromUtf8(text)); }
  void Click(int id) const { QTest::mouseClick(Control(id), Qt::LeftButton); }
  bool IsIdle() const { return Enabled(IDC_START) && !Enabled(IDC_STOP) && Enabled(IDC_PORT_IN); }

  TempDir m_dir;
  std::unique_ptr<CMainDlg> m_dialog;
};

inline constexpr int SETTINGS_IDS[] = {IDC_PORT_IN,  IDC_BIND_ADDRESS,     IDC_PORT_OUT,
                                       IDC_ADDRESS_OUT, IDC_BUF_SIZE,      IDC_TIMEOUT,
                                       IDC_FILTER_ALLOW_ALL, IDC_FILTER_DENY_ALL, IDC_FILTER_TEXT,
                                       IDC_USE_PROXY, IDC_PROTOCOL};
inline constexpr int PROXY_IDS[] = {IDC_PROXY_TYPE, IDC_PROXY_HOST, IDC_PROXY_PORT};
