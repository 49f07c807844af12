#pragma once
// The main dialog (template 129): the relay settings, Start and Stop, and
// the engine's counters refreshed once a second. It owns the engine and the
// notification-area icon for the whole life of the program.
//
// States: Idle (Start enabled, settings editable), Running (Stop enabled),
// Stopping (neither, until the timer sees the run has ended).
// Everything here runs on the UI thread.
#include <QTimer>

#include <cstdint>
#include <memory>

#include "BindAddressList.h"
#include "BitmapHyperLink.h"
#include "PageTemplate.h"
#include "ProxyLogin.h"
#include "RelayServer.h"
#include "SettingsKeys.h"
#include "StatusText.h"
#include "TrayNotifyIcon.h"
#include "TrayTip.h"
#include "WindowPlace.h"
#include "WindowState.h"

class CLiveView;
class CStatusLine;
class QComboBox;
class QMessageBox;
class QScrollArea;

// The system command that minimises a window.
inline constexpr int SC_MINIMIZE = 0xF020;

class CMainDlg : public CPageTemplate {
  Q_OBJECT

 public:
  // `settingsDirectory` and `addresses` replace the settings file's usual
  // place and the machine's address table (tests give their own).
  explicit CMainDlg(const QString& settingsDirectory = QString(),
                    CAddressSource* addresses = nullptr);
  ~CMainDlg() override;

  // Builds the controls from template 129 and initialises them (the
  // window stays hidden): false when the template cannot be built.
  bool Create();

  QWidget* Control(int id) const;
  // The controls of template 129, and the area that scrolls them where
  // the screen is too small for the whole page.
  QWidget* Page() const { return m_page; }
  QScrollArea* PageHost() const { return m_host; }
  // Ours, under the page: the state, the route, the traffic, the failures.
  CStatusLine* StatusLine() const { return m_statusLine; }
  // The question closing asks while connections are open; null when none is.
  QMessageBox* QuitQuestion() const;
  CRelayServer& Relay() { return m_relay; }
  bool IsHidden() const { return m_bHidden != 0; }
  const QString& SettingsFile() const { return m_szIniFile; }

  void OnStart();
  void StartRelay();
  void OnStop();
  void OnTimer();
  void OnUseProxy();
  void OnHideShow();
  void OnExit();
  // True when the command was handled; false leaves it to the default.
  bool OnSysCommand(int command);
  void OnClose();
  void OnAppAbout();
  void OnTrayNotify(int id, int mouseMessage);
  // Shows the live view (Ctrl+L, the Live View button, the tray menu).
  void OnLiveView();
  // Shown from the tray if hidden, raised and activated (a second start).
  void Raise();
  void OnMoreSettings();
  CLiveView* LiveView() const { return m_liveView.get(); }
  const CTrayNotifyIcon& TrayIcon() const { return m_trayIcon; }
  const CBitmapHyperLink& Link() const { return m_wndLink; }
  CProxyLogin& ProxyLogin() { return *m_login; }
  CWindowState& WindowState() { return m_windowState; }

  void EnableControls(bool enable);
  void RefreshCounters();
  void LoadSettings();
  void SaveSettings();
  void FillBindAddressList();
  Endpoint GetBindAddress(int id) const;
  static bool IsDottedQuad(const char* text);

 signals:
  // The program should end with `exitCode` once this returns to the loop.
  void quitRequested(int exitCode);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void OnInitDialog();
  void AddLiveViewEntries();
  void AddMoreSettingsEntry();
  // The live view's first place: a share of the main window's screen.
  void PlaceLiveView();
  class QPushButton* AddColumnButton(const QString& text, const QString& name, int y,
                                     const QString& tip);
  void ConnectControls();
  void OnCommand(int id);
  void OnRadioClicked(int id);
  void Minimize();
  void OnMoreSettingsAccepted();
  void OnProxyTest();
  DIALOG_SETTINGS ReadControls() const;
  // The last settings written to the controls, with those that have none
  // on the page (the box of more settings edits them).
  DIALOG_SETTINGS m_written;
  class CMoreSettingsDlg* m_moreSettings = nullptr;
  QWidget* m_moreSettingsButton = nullptr;
  void WriteControls(const DIALOG_SETTINGS& settings);
  void SetCounter(int id, int32_t value);
  void SetByteCounter(int id, uint64_t value);
  // The status line, and the tray's picture and tip, for the relay's state,
  // the last rates and the run's failures.
  void ShowStatus();
  // True when closing waits for the answer to its question.
  bool AskBeforeQuit();
  void OnQuitAnswered(bool quit, bool dontAsk);
  void EnableControl(int id, bool enable);
  bool IsChecked(int id) const;

  CWindowState m_windowState;  // beside m_szIniFile
  std::unique_ptr<CAddressSource> m_machineAddresses;
  CAddressSource* m_addresses;
  QTimer m_timer;
  QWidget* m_page = nullptr;      // owned by m_host
  QScrollArea* m_host = nullptr;  // a child of this window
  bool m_bFitted = false;         // fitted again with the real frame
  bool m_bPlaceRestored = false;
  bool m_bLiveViewPlaced = false;
  CRateSampler m_rates;
  CStatusLine* m_statusLine = nullptr;  // a child of this window
  QTimer m_statusTimer;  // also while stopped: the last failures come in late
  STATUS_FACTS m_status;  // the run's route, from its Start
  bool m_bStopping = false;
  bool m_bQuitAgreed = false;

  CBitmapHyperLink m_wndLink;
  QComboBox* m_cbBindAddress = nullptr;
  QComboBox* m_cbProxyType = nullptr;
  QComboBox* m_cbProtocol = nullptr;
  CTrayNotifyIcon m_trayIcon;
  QIcon m_hTrayIcon;  // greyed while the relay is stopped
  bool m_bTrayRunning = false;
  int m_bHidden = 0;
  CRelayServer m_relay;
  std::unique_ptr<CProxyLogin> m_login;
  bool m_bStarting = false;  // Start waits on the secret store or a box
  std::unique_ptr<CLiveView> m_liveView;  // reads m_relay: declared after it
  // Write to m_windowState: gone before it, and before the windows hide
  // as they are destroyed.
  std::unique_ptr<CWindowPlace> m_place;
  std::unique_ptr<CWindowPlace> m_liveViewPlace;
};
