/*
 * Drives the main dialog through its real widgets and checks what a user would see: defaults,
 * layout, keyboard use, minimising, stored settings and counters. Each test creates the dialog
 * through the fixture, acts on it with clicks, typed keys or direct calls, and reads the result
 * back with helpers such as Text, Enabled, Checked and Ini. Stored settings have to be written
 * with WriteIni before Create(), which loads them into the controls. Tests that depend on focus or
 * window state show the window first. A relay that stops does so some time after the click, so the
 * tests poll IsIdle() through WaitFor.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include "DialogBuilder.h"
#include "LoopbackPeers.h"
#include "WindowFixture.h"
#include "RelayServerProbe.h"

using UiMainDlg = WindowTest;

namespace {

// Reads the text as a Qt property, so one helper serves labels, buttons and edits alike. A widget
// without such a property yields an empty string, and the object name alone then tells which one
// it is.
std::string Describe(const QWidget* control) {
  QString text = control->property("text").toString();
  return QString(control->objectName() + QLatin1Char(' ') + text).toStdString();
}

// One expected control of the first-start page. The class name is compared exactly, so a control
// replaced by a subclass with its own meta-object fails. Texts keep their ampersands, which are
// the mnemonics, and a null label skips the label checks.
struct CONTROL_ROW {
  int id;
  const char* kind;  // class name
  const char* text;  // shown text (value or own label)
  bool enabled;
  const char* label;  // the static beside it, if any
};

// No settings are written before Create(), so every value in the table is a built-in default. The
// three proxy fields and Stop are the disabled ones: the proxy box starts unchecked and no relay
// runs yet.
TEST_F(UiMainDlg, FirstStartShowsDefaults) {
  const CONTROL_ROW rows[] = {
      {IDC_PORT_IN, "QLineEdit", "9999", true, "Port &In:"},
      {IDC_BIND_ADDRESS, "QComboBox", "127.0.0.1 (localhost)", true, "&Bind Address:"},
      {IDC_PORT_OUT, "QLineEdit", "80", true, "Port &Out:"},
      {IDC_ADDRESS_OUT, "QLineEdit", "127.0.0.1", true, "Addr&ess Out:"},
      {IDC_PROTOCOL, "QComboBox", "HTTP", true, "Proto&col:"},
      {IDC_USE_PROXY, "QCheckBox", "Connect thru &proxy server", true, nullptr},
      {IDC_PROXY_TYPE, "QComboBox", "HTTP", false, "T&ype:"},
      {IDC_PROXY_HOST, "QLineEdit", "", false, "&Host:"},
      {IDC_PROXY_PORT, "QLineEdit", "", false, "Po&rt:"},
      {IDC_BUF_SIZE, "QLineEdit", "48", true, "Bu&ffer Size (KB):"},
      {IDC_TIMEOUT, "QLineEdit", "5", true, "Ti&meout (sec):"},
      {IDC_FILTER_ALLOW_ALL, "QRadioButton", "Allo&w from all except these:", true, nullptr},
      {IDC_FILTER_DENY_ALL, "QRadioButton", "&Deny from all except these:", true, nullptr},
      {IDC_FILTER_TEXT, "QPlainTextEdit", "", true, "Connection Po&licies:"},
      {IDC_ACTIVE_CONNECTIONS, "QLabel", "0", true, "Active Connections:"},
      {IDC_THREADS_IN_POOL, "QLabel", "0", true, "Threads in Pool:"},
      {IDC_ACTIVE_THREADS, "QLabel", "0", true, "Active Threads:"},
      {IDC_BUFFERS_ALLOCATED, "QLabel", "0", true, "Buffers Allocated:"},
      {IDC_INBOUND_READ, "QLabel", "0", true, "Inbound Connections"},
      {IDC_INBOUND_SENT, "QLabel", "0", true, "Bytes Sent:"},
      {IDC_OUTBOUND_READ, "QLabel", "0", true, "Outbound Connections"},
      {IDC_OUTBOUND_SENT, "QLabel", "0", true, "Bytes Read:"},
      {IDC_START, "QPushButton", "&Start", true, nullptr},
      {IDC_STOP, "QPushButton", "S&top", false, nullptr},
      {IDC_RUN_ON_STARTUP, "QCheckBox", "R&un on startup", true, nullptr},
      {IDC_MINIMIZE_ON_STARTUP, "QCheckBox", "Minimi&ze on startup", true, nullptr},
      {ID_APP_ABOUT, "QPushButton", "&About...", true, nullptr},
      {IDC_LINK, "QLabel", "www.zarnel.example", true, nullptr},
  };
  CMainDlg& dialog = Create();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zarnel v1.6b"));
  // Collected from the whole dialog, so the check below proves that a label with this text exists,
  // not that it stands beside its control.
  QStringList labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  for (const CONTROL_ROW& row : rows) {
    SCOPED_TRACE(row.id);
    QWidget* control = Control(row.id);
    // Ends the test here, because the next line dereferences the control.
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), row.kind);
    EXPECT_EQ(Text(row.id), QString::fromUtf8(row.text));
    EXPECT_EQ(Enabled(row.id), row.enabled);
    if (row.label != nullptr) {
      EXPECT_TRUE(labels.contains(QString::fromUtf8(row.label)));
      // A label's mnemonic takes the focus to its field.
      for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // Only a label with an ampersand needs a buddy; plain captions such as "Active
        // Connections:" have no mnemonic and are passed over.
        if (label->text() == QString::fromUtf8(row.label) && label->text().contains(QLatin1Char('&'))) {
          EXPECT_EQ(label->buddy(), control) << row.label;
        }
      }
    }
  }
  // The table compares the captions of radio buttons and check boxes, not their state, so the
  // state is checked here.
  EXPECT_TRUE(Checked(IDC_FILTER_ALLOW_ALL));
  for (int id : {IDC_FILTER_DENY_ALL, IDC_USE_PROXY, IDC_RUN_ON_STARTUP, IDC_MINIMIZE_ON_STARTUP})
    EXPECT_FALSE(Checked(id)) << id;
  // Joins a combo box's entries into one string, so that a single comparison covers both the
  // entries and their order, and a failure prints the whole list.
  auto items = [&](int id) {
    QStringList texts;
    for (int i = 0; i < As<QComboBox>(id)->count(); ++i) texts << As<QComboBox>(id)->itemText(i);
    return texts.join(QLatin1Char(','));
  };
  EXPECT_EQ(items(IDC_PROTOCOL), QStringLiteral("HTTP,SMTP,POP3,TCP"));
  EXPECT_EQ(items(IDC_PROXY_TYPE), QStringLiteral("HTTP,HTTPS,SOCKS4,SOCKS5"));
  // Only the first entry is the same everywhere; the rest depends on the addresses of the machine
  // that runs the test.
  EXPECT_TRUE(items(IDC_BIND_ADDRESS).startsWith(QStringLiteral("0.0.0.0 (any),")));
  // The expected list is built at run time from this machine's own addresses, which lets the
  // comparison hold on any host.
  CMachineAddressSource machine;
  BIND_ADDRESS_LIST list;
  FillBindAddressList(machine, &list);
  QStringList bindItems;
  for (const std::string& item : list.items) bindItems << QString::fromStdString(item);
  EXPECT_EQ(items(IDC_BIND_ADDRESS), bindItems.join(QLatin1Char(','))) << "the bind list, in its order";
  // Start is the default button, and the only one.
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    EXPECT_EQ(button->isDefault(), button == Control(IDC_START)) << button->text().toStdString();
  EXPECT_EQ(Ini(), "");  // nothing written before a Start or a close
}

// Every fixed text fits its control, and no two controls overlap.
TEST_F(UiMainDlg, LayoutNeitherClipsNorOverlaps) {
  CMainDlg& dialog = Create();
  // Direct children only, because geometry() is relative to the parent. The inner widgets of a
  // combo box, for example, use other coordinates and would give false overlaps.
  const QList<QWidget*> controls = dialog.Page()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Keeps the loops from passing with nothing to check, should the page come up empty or its
  // controls get another parent.
  ASSERT_GT(controls.size(), 50);
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(dialog.Page()->rect().contains(control->geometry()));
    // The ampersand of a mnemonic is not drawn, so it is taken out before the text is measured.
    if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(WithoutMnemonic(label->text())), label->width())
          << label->text().toStdString();
    }
    // Covers push buttons, check boxes and radio buttons. The width must hold the full size hint,
    // while the height may fall short by 4 pixels: a hint of 27 passes in a button 23 high but not
    // in one 22 high.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
      EXPECT_LE(button->sizeHint().height(), button->height() + 4) << button->text().toStdString();
    }
    // Compares each pair in both orders, so one overlap is reported twice. Controls that merely
    // touch pass, since QRect::intersects() needs a shared pixel.
    for (QWidget* other : controls) {
      if (other == control) continue;
      EXPECT_FALSE(control->geometry().intersects(other->geometry()))
          << Describe(control) << " overlaps " << Describe(other);
    }
  }
}

// The proxy box starts unchecked, so two clicks show its fields being enabled and then disabled
// again. The radio buttons are checked in both directions too, since selecting one has to clear
// the other.
TEST_F(UiMainDlg, ProxyCheckAndRadiosFollowClicks) {
  Create();
  Click(IDC_USE_PROXY);
  for (int id : PROXY_IDS) EXPECT_TRUE(Enabled(id)) << id;
  Click(IDC_USE_PROXY);
  for (int id : PROXY_IDS) EXPECT_FALSE(Enabled(id)) << id;
  Click(IDC_FILTER_DENY_ALL);
  EXPECT_TRUE(Checked(IDC_FILTER_DENY_ALL));
  EXPECT_FALSE(Checked(IDC_FILTER_ALLOW_ALL));
  Click(IDC_FILTER_DENY_ALL);  // a checked radio button stays checked
  EXPECT_TRUE(Checked(IDC_FILTER_DENY_ALL));
  Click(IDC_FILTER_ALLOW_ALL);
  EXPECT_TRUE(Checked(IDC_FILTER_ALLOW_ALL));
  EXPECT_FALSE(Checked(IDC_FILTER_DENY_ALL));
}

// Start is the default button: Enter on a field starts, as Enter on Start
// does; Esc does nothing, and inside the filter edit Enter breaks the line.
TEST_F(UiMainDlg, EscDoesNothingEnterStartsAndBreaksFilterLines) {
  CMainDlg& dialog = Create();
  dialog.show();
  // The focus and the simulated keys below need a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // A port found free at run time keeps the starts below from failing because another program
  // holds the default 9999.
  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  Control(IDC_FILTER_TEXT)->setFocus();
  QTest::keyClicks(Control(IDC_FILTER_TEXT), QStringLiteral("10.0.0.0/8"));
  QTest::keyClick(Control(IDC_FILTER_TEXT), Qt::Key_Return);
  QTest::keyClicks(Control(IDC_FILTER_TEXT), QStringLiteral("127.0.0.1"));
  // The filter edit has the focus here, so this shows that Esc neither changes the typed text nor
  // starts anything from inside it.
  QTest::keyClick(Control(IDC_FILTER_TEXT), Qt::Key_Escape);
  EXPECT_EQ(Text(IDC_FILTER_TEXT), QStringLiteral("10.0.0.0/8\n127.0.0.1"));
  EXPECT_TRUE(IsIdle());

  // A line edit, a combo box and a check box, as each handles keys in its own way before the
  // dialog sees them. A plain QDialog answers Esc with reject(), which hides the window.
  for (int id : {IDC_PORT_IN, IDC_BIND_ADDRESS, IDC_USE_PROXY}) {
    Control(id)->setFocus();
    QTest::keyClick(Control(id), Qt::Key_Escape);
  }
  // Lets queued events run first, so that a hide or a start that was only posted would show in the
  // checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(IsIdle());
  // QDialog::Rejected is 0 as well, so this rules out only an accepted dialog; isVisible() above
  // is what shows that Esc did not close it.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(Ini(), "");  // no Start happened

  // Return and the keypad's Enter are different key codes, and the second arrives with
  // KeypadModifier, so both are tried from a field. The last row presses Return on Start itself.
  const struct {
    int focus;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
  } enters[] = {{IDC_PORT_IN, Qt::NoModifier, Qt::Key_Return},
                {IDC_ADDRESS_OUT, Qt::KeypadModifier, Qt::Key_Enter},
                {IDC_START, Qt::NoModifier, Qt::Key_Return}};
  for (const auto& enter : enters) {
    SCOPED_TRACE(enter.focus);
    Control(enter.focus)->setFocus();
    QTest::keyClick(Control(enter.focus), enter.key, enter.modifiers);
    // Read without waiting: the start has to be done by the time the key click returns.
    EXPECT_EQ(dialog.Relay().Counters().running, 1);
    EXPECT_FALSE(Enabled(IDC_START));
    // While running, Enter on the field presses nothing: Start is disabled.
    QTest::keyClick(Control(IDC_PORT_IN), Qt::Key_Return);
    EXPECT_TRUE(Enabled(IDC_STOP));
    Click(IDC_STOP);
    // Stopping takes a while. The next round needs Start enabled again, so a relay that does not
    // become idle ends the test.
    ASSERT_TRUE(WaitFor([&] { return IsIdle(); }));
  }
  // The line break typed above made two filter lines, and the second is stored under index 2. The
  // dialog has not been closed and the file was empty before the first start, so it was a start
  // that wrote this.
  EXPECT_TRUE(IniHas("FilterText2=127.0.0.1"));
}

// Alt with the underlined letter moves to a field, or presses a button.
TEST_F(UiMainDlg, MnemonicsReachTheirControls) {
  CMainDlg& dialog = Create();
  dialog.show();
  dialog.activateWindow();
  // Qt delivers mnemonics and reports a focus widget only for the active window, so being exposed
  // is not enough here.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  Click(IDC_USE_PROXY);  // the proxy fields take the focus only when enabled
  As<QComboBox>(IDC_PROXY_TYPE)->setCurrentIndex(1);
  const struct {
    Qt::Key key;
    int focus;
  } fields[] = {
      {Qt::Key_I, IDC_PORT_IN},       {Qt::Key_B, IDC_BIND_ADDRESS}, {Qt::Key_O, IDC_PORT_OUT},
      {Qt::Key_E, IDC_ADDRESS_OUT},   {Qt::Key_C, IDC_PROTOCOL},     {Qt::Key_Y, IDC_PROXY_TYPE},
      {Qt::Key_H, IDC_PROXY_HOST},    {Qt::Key_R, IDC_PROXY_PORT},   {Qt::Key_F, IDC_BUF_SIZE},
      {Qt::Key_M, IDC_TIMEOUT},       {Qt::Key_L, IDC_FILTER_TEXT},
  };
  // The key goes to the dialog and not to the field, so only a working mnemonic can move the focus
  // there.
  for (const auto& field : fields) {
    SCOPED_TRACE(field.focus);
    QTest::keyClick(&dialog, field.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Control(field.focus));
  }
  // A button's mnemonic clicks it a moment later, as a pressed key would.
  const struct {
    Qt::Key key;
    int id;
    bool checked;  // afterwards
  } checks[] = {{Qt::Key_D, IDC_FILTER_DENY_ALL, true},  {Qt::Key_W, IDC_FILTER_ALLOW_ALL, true},
                {Qt::Key_W, IDC_FILTER_ALLOW_ALL, true}, {Qt::Key_U, IDC_RUN_ON_STARTUP, true},
                {Qt::Key_Z, IDC_MINIMIZE_ON_STARTUP, true}, {Qt::Key_P, IDC_USE_PROXY, false}};
  // The rows build on each other: D selects one radio button, and the first W moves the choice
  // back. The second W clicks a button that is already checked, which still emits clicked() and
  // leaves it checked. P clears the proxy box that was checked at the top of the test.
  for (const auto& check : checks) {
    SCOPED_TRACE(check.id);
    // Has to be connected before the key is sent, or a click could be missed.
    QSignalSpy clicked(As<QAbstractButton>(check.id), &QAbstractButton::clicked);
    QTest::keyClick(&dialog, check.key, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return clicked.count() == 1; }));
    EXPECT_EQ(Checked(check.id), check.checked);
    EXPECT_EQ(QApplication::focusWidget(), Control(check.id));
  }
  EXPECT_FALSE(Checked(IDC_FILTER_DENY_ALL));
  // Both are waited for, as these clicks are delayed too. Alt+T can work only after the start has
  // enabled Stop, so the order matters.
  QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return dialog.Relay().Counters().running == 1; }));
  QTest::keyClick(&dialog, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return IsIdle(); }));
}

// With no notification-area icon a hidden window could never come back.
TEST_F(UiMainDlg, MinimiseWithoutTrayIconises) {
  CMainDlg& dialog = Create();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The dialog turns the minimise command down here, so the test then sets the minimised state
  // itself.
  EXPECT_FALSE(dialog.OnSysCommand(SC_MINIMIZE));
  dialog.setWindowState(Qt::WindowMinimized);
  // A fixed wait, because the point is that nothing more happens: a late hide gets time to show.
  // WaitFor would return at once on a state that already holds.
  QTest::qWait(50);
  EXPECT_TRUE(dialog.isMinimized());
  // Qt counts a minimised window as visible, so this tells an icon from a hidden window.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.IsHidden());
}

// The stored option shows in its check box right after Create(), but takes effect only once the
// window is shown. The minimising is polled for, as it may come after show() has returned.
TEST_F(UiMainDlg, MinimizeOnStartupIconisesOnceShown) {
  WriteIni("[Options]\nMinimizeOnStartup=1\n");
  CMainDlg& dialog = Create();
  EXPECT_TRUE(Checked(IDC_MINIMIZE_ON_STARTUP));
  EXPECT_FALSE(dialog.isMinimized());
  dialog.show();
  EXPECT_TRUE(WaitFor([&] { return dialog.isMinimized(); }, 2000));
  EXPECT_TRUE(dialog.isVisible());
}

// The same call hides and shows, so it is made twice, and the dialog's own flag is compared with
// the real visibility each time.
TEST_F(UiMainDlg, HideShowTogglesByItsFlag) {
  CMainDlg& dialog = Create();
  dialog.show();
  dialog.OnHideShow();
  EXPECT_TRUE(dialog.IsHidden());
  EXPECT_FALSE(dialog.isVisible());
  dialog.OnHideShow();
  EXPECT_FALSE(dialog.IsHidden());
  EXPECT_TRUE(dialog.isVisible());
}

// Values that are present are kept even when odd. An empty port stays empty instead of turning
// into 9999, list indexes 99 and 7 select nothing, and two zero filter flags leave both radio
// buttons clear. FilterTextN=3 with no FilterText2 gives two lines without a gap, and Protocol=2,
// counted from 0, is POP3.
TEST_F(UiMainDlg, LoadsStoredValuesIntoControls) {
  WriteIni("[Options]\nPortIn=\nBindAddress=99\nAddressOut=host.lan\nFilterAllowAll=0\n"
           "FilterDenyAll=0\nFilterTextN=3\nFilterText1=10.0.0.0/8\nFilterText3=1.2.3.4\n"
           "UseProxy=1\nProxyType=7\nProxyHost=proxy\nProtocol=2\n");
  Create();
  EXPECT_EQ(Text(IDC_PORT_IN), QString());
  EXPECT_EQ(As<QComboBox>(IDC_BIND_ADDRESS)->currentIndex(), -1);
  EXPECT_EQ(m_dialog->GetBindAddress(IDC_BIND_ADDRESS), NoBindAddress());
  EXPECT_EQ(Text(IDC_ADDRESS_OUT), QStringLiteral("host.lan"));
  EXPECT_FALSE(Checked(IDC_FILTER_ALLOW_ALL) || Checked(IDC_FILTER_DENY_ALL));
  EXPECT_EQ(Text(IDC_FILTER_TEXT), QStringLiteral("10.0.0.0/8\n1.2.3.4"));
  EXPECT_TRUE(Checked(IDC_USE_PROXY));
  EXPECT_EQ(As<QComboBox>(IDC_PROXY_TYPE)->currentIndex(), -1);
  // The fields are enabled by loading alone, without a click on the proxy box.
  for (int id : PROXY_IDS) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_EQ(Text(IDC_PROTOCOL), QStringLiteral("POP3"));
}

TEST_F(UiMainDlg, CloseSavesSettingsAndAsksToQuit) {
  // The comment line and the foreign section have to survive the save. The two indexes are out of
  // range, so they load as no selection and are written back as -1.
  WriteIni("; kept\n[Options]\nBindAddress=99\nProxyType=7\n[Other]\nX=1\n");
  CMainDlg& dialog = Create();
  dialog.show();
  SetText(IDC_PORT_IN, "1234");
  // The blank line is dropped on saving: three lines of text become FilterText1=a, FilterText2=b
  // and a count of 2.
  As<QPlainTextEdit>(IDC_FILTER_TEXT)->setPlainText(QStringLiteral("a\n\nb"));
  QSignalSpy quit(&dialog, &CMainDlg::quitRequested);
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_EQ(quit.count(), 1);
  EXPECT_EQ(quit.at(0).at(0).toInt(), 0);
  for (const char* line : {"; kept", "PortIn=1234", "BindAddress=-1", "ProxyType=-1", "FilterText1=a",
                           "FilterText2=b", "FilterTextN=2", "X=1"})
    EXPECT_TRUE(IniHas(line)) << line << "\n" << Ini();
}

// Byte totals once wrapped as signed 32-bit numbers (-2137281067 after
// 2.3 GB), and showed every digit below 10 MB beside units above: now in
// units throughout, as the tray, the live view and zarnel-relay write them,
// with every digit and what the total counts in the tooltip.
TEST_F(UiMainDlg, ByteCountersInUnitsWithTheExactCountInTheirTip) {
  // The shown text has one decimal below 10 and none from there on: 61155 gives 61 kB, and 9999999
  // rounds up to 10 MB. The tooltip groups the digits with thin spaces and uses the singular for
  // exactly 1.
  const struct {
    uint64_t bytes;
    const char* shown;
    const char* exact;
  } cases[] = {
      {0, "0 B", "0 bytes"},
      {1, "1 B", "1 byte"},
      {999, "999 B", "999 bytes"},
      {1000, "1.0 kB", "1\u2009000 bytes"},
      {61'155, "61 kB", "61\u2009155 bytes"},
      {9'999'999, "10 MB", "9\u2009999\u2009999 bytes"},
      {2'157'686'229, "2.2 GB", "2\u2009157\u2009686\u2009229 bytes"},  // showed as -2137281067
      {0xFFFFFFFFu, "4.3 GB", "4\u2009294\u2009967\u2009295 bytes"},
      {5ull << 30, "5.4 GB", "5\u2009368\u2009709\u2009120 bytes"},  // past 4 GiB: 32 bits would show 1073741824
      {1'234'567'890'123, "1.2 TB", "1\u2009234\u2009567\u2009890\u2009123 bytes"},
  };
  // The order has to match that of the pointers from RelayServerProbe::Totals, because the index k
  // is used for both.
  const struct {
    int id;
    const char* counts;
  } counters[] = {{IDC_INBOUND_READ, "received from clients (in, ↓)"},
                  {IDC_INBOUND_SENT, "sent to clients (out, ↑)"},
                  {IDC_OUTBOUND_READ, "received from Address Out or the proxy"},
                  {IDC_OUTBOUND_SENT, "sent to Address Out or the proxy"}};
  CMainDlg& dialog = Create();
  CRelayServer& relay = dialog.Relay();
  std::atomic<uint64_t>* const* totals = RelayServerProbe::Totals(relay);
  // Row 0 puts cases 0 to 3 in the four counters and the last row, 9, puts in cases 9, 0, 1 and 2.
  // So each counter shows each value once, and two counters swapped by mistake would differ.
  for (size_t row = 0; row < std::size(cases); ++row) {
    // Each counter shows its own total: the rows go round the four.
    for (size_t k = 0; k < 4; ++k) *totals[k] = cases[(row + k) % std::size(cases)].bytes;
    // Called directly, so the labels can be read straight after the totals are set.
    dialog.RefreshCounters();
    for (size_t k = 0; k < 4; ++k) {
      const auto& expected = cases[(row + k) % std::size(cases)];
      SCOPED_TRACE(testing::Message() << expected.bytes << " " << counters[k].counts);
      EXPECT_EQ(Text(counters[k].id), QString::fromUtf8(expected.shown));
      const QLabel* field = As<QLabel>(counters[k].id);
      EXPECT_EQ(field->toolTip(), QString::fromUtf8(expected.exact) + QLatin1Char(' ') +
                                      QString::fromUtf8(counters[k].counts));
      EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->width());
    }
  }
  // Active threads are those of the pool that do not wait: 100 - 97 = 3.
  RelayServerProbe::ThreadsInPool(relay) = 100;
  RelayServerProbe::WaitingThreads(relay) = 97;
  RelayServerProbe::ActiveConnections(relay) = 2;
  dialog.RefreshCounters();
  EXPECT_EQ(Text(IDC_THREADS_IN_POOL), QStringLiteral("100"));
  EXPECT_EQ(Text(IDC_ACTIVE_THREADS), QStringLiteral("3"));
  EXPECT_EQ(Text(IDC_ACTIVE_CONNECTIONS), QStringLiteral("2"));
}

}  // namespace

// MaxClients has no control on the design's page: the box of more settings
// shows the stored value, an accepted edit is saved, a cancelled one is not,
// and the box cannot be opened while the relay runs.
TEST_F(UiMainDlg, MoreSettingsBoxEditsMaxClientsAndTheFileKeepsIt) {
  WriteIni("[Options]\nMaxClients=300\n");
  CMainDlg& dialog = Create();
  dialog.show();
  auto* button = dialog.Page()->findChild<QAbstractButton*>(QStringLiteral("moreSettingsButton"));
  ASSERT_NE(button, nullptr);
  auto* box = dialog.findChild<QDialog*>(QStringLiteral("moreSettings"));
  ASSERT_NE(box, nullptr);
  auto* field = box->findChild<QLineEdit*>(QStringLiteral("maxClients"));
  ASSERT_NE(field, nullptr);
  // The cancelled round has to come first: the second round then proves that the typed 2000 was
  // dropped and 300 is back. After an accepted round the field would no longer start at 300.
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    QTest::mouseClick(button, Qt::LeftButton);
    // The test goes on while the box is open, so opening it must not block the click.
    ASSERT_TRUE(WaitFor([&] { return box->isVisible(); }));
    EXPECT_EQ(field->text(), QStringLiteral("300"));
    field->setText(QStringLiteral("2000"));
    accept ? box->accept() : box->reject();
    ASSERT_TRUE(WaitFor([&] { return !box->isVisible(); }));
    // Cancelled: the stored value shows again the next time.
  }
  // The file is read only after the close, which writes the settings.
  dialog.close();
  EXPECT_TRUE(IniHas("MaxClients=2000")) << Ini();
}

