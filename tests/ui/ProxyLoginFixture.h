#pragma once
// A main dialog set up for a SOCKS5 proxy with a login, and the boxes
// Start and the settings box open on the way, answered as a user would.
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "BindAddressList.h"
#include "LoopbackPeers.h"
#include "WindowFixture.h"

// What a modal box showed before it was answered.
struct SEEN_BOX {
  QString name;  // object name: proxyPasswordPrompt, openDoorQuestion, ...
  QString text;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
};

// While it lives, answers each modal box that opens with the next answer,
// after noting what it showed; a box with no answer left is cancelled, so
// that an unexpected one never holds a test up. It looks for boxes
// whenever their event loop runs, however late that is.
class ModalAnswers {
 public:
  using Answer = std::function<void(QDialog*)>;
  explicit ModalAnswers(std::vector<Answer> answers = {}) : m_answers(std::move(answers)) {
    QObject::connect(&m_poll, &QTimer::timeout, [this] { AnswerOpenBox(); });
    m_poll.start(10);
  }
  const std::vector<SEEN_BOX>& Seen() const { return m_seen; }

  static Answer Type(const QString& text) {
    return [text](QDialog* box) {
      qobject_cast<QInputDialog*>(box)->setTextValue(text);
      box->accept();
    };
  }
  static Answer Press(const QString& label) {
    return [label](QDialog* box) {
      for (QAbstractButton* button : qobject_cast<QMessageBox*>(box)->buttons())
        if (button->text() == label) return button->click();
      box->reject();
    };
  }
  static Answer Cancel() {
    return [](QDialog* box) { box->reject(); };
  }

 private:
  void AnswerOpenBox() {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->objectName() == QStringLiteral("moreSettings")) return;
    SEEN_BOX seen{box->objectName(), QString()};
    if (auto* message = qobject_cast<QMessageBox*>(box)) seen.text = message->text();
    if (auto* input = qobject_cast<QInputDialog*>(box)) {
      seen.text = input->labelText();
      seen.echo = input->textEchoMode();
    }
    m_seen.push_back(seen);
    const size_t next = m_seen.size() - 1;
    (next < m_answers.size() ? m_answers[next] : Cancel())(box);
  }

  std::vector<Answer> m_answers;
  std::vector<SEEN_BOX> m_seen;
  QTimer m_poll;
};

class ProxyLoginTest : public WindowTest {
 protected:
  // Listening on 127.0.0.1 through a SOCKS5 proxy there (nothing needs to
  // answer on its port until a client comes).
  CMainDlg& CreateWithProxy(const std::string& directory = std::string()) {
    CMainDlg& dialog = Create(directory);
    dialog.show();
    SelectBind(BIND_ITEM_LOCALHOST);
    SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
    Click(IDC_USE_PROXY);
    As<QComboBox>(IDC_PROXY_TYPE)->setCurrentIndex(3);
    SetText(IDC_PROXY_HOST, "127.0.0.1");
    SetText(IDC_PROXY_PORT, "1080");
    return dialog;
  }
  void SelectBind(const char* item) const {
    auto* list = As<QComboBox>(IDC_BIND_ADDRESS);
    list->setCurrentIndex(list->findText(QString::fromUtf8(item)));
    ASSERT_GE(list->currentIndex(), 0) << item;
  }

  QDialog* SettingsBox() const { return m_dialog->findChild<QDialog*>(QStringLiteral("moreSettings")); }
  QLineEdit* BoxField(int id) const {
    return SettingsBox()->findChild<QLineEdit*>(QString::number(id));
  }
  void OpenSettingsBox() const {
    QTest::mouseClick(m_dialog->Page()->findChild<QWidget*>(QStringLiteral("moreSettingsButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SettingsBox()->isVisible(); }));
  }
  // Types the login into the settings box and accepts it; the boxes that
  // opened on the way (each cancelled).
  std::vector<SEEN_BOX> EnterLogin(const QString& user, const QString& password) const {
    OpenSettingsBox();
    BoxField(IDC_PROXY_USER)->setText(user);
    BoxField(IDC_PROXY_PASSWORD)->setText(password);
    ModalAnswers answers;
    SettingsBox()->accept();
    return answers.Seen();
  }

  // Clicks Start with `answers` for the boxes it opens; what they showed.
  std::vector<SEEN_BOX> Start(std::vector<ModalAnswers::Answer> answers = {}) const {
    ModalAnswers modal(std::move(answers));
    Click(IDC_START);
    return modal.Seen();
  }
  bool Running() const { return m_dialog->Relay().Counters().running != 0; }
  void Stop() const {
    Click(IDC_STOP);
    ASSERT_TRUE(WaitFor([&] { return IsIdle(); }));
  }
};
