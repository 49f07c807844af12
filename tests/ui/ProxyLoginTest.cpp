// The proxy login in the window where no secret store answers: the window
// tests run without a session bus (QtTestMain.cpp), as on a desktop
// without a Secret Service.
#include "ProxyLoginFixture.h"

namespace {

const QString PASSWORD = QStringLiteral("pa:ss wörd");
const QString IN_MEMORY = QStringLiteral("in memory for this run only");

bool Has(const SEEN_BOX& box, const QString& text) { return box.text.contains(text); }

using UiProxyLogin = ProxyLoginTest;

// The login has its fields in the settings box, none on the design's page;
// the box shows the user again but never the password.
TEST_F(UiProxyLogin, TheSettingsBoxHoldsTheLoginFields) {
  CreateWithProxy();
  for (int id : {IDC_PROXY_USER, IDC_PROXY_PASSWORD}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Control(id), nullptr);
    ASSERT_NE(BoxField(id), nullptr);
    EXPECT_EQ(BoxField(id)->window(), SettingsBox());
  }
  EXPECT_EQ(BoxField(IDC_PROXY_USER)->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(BoxField(IDC_PROXY_PASSWORD)->echoMode(), QLineEdit::Password);

  EnterLogin(QStringLiteral("alice"), PASSWORD);
  OpenSettingsBox();
  EXPECT_EQ(BoxField(IDC_PROXY_USER)->text(), QStringLiteral("alice"));
  EXPECT_TRUE(BoxField(IDC_PROXY_PASSWORD)->text().isEmpty());
  SettingsBox()->reject();
}

// With no store, Start asks for the password in a password box that says
// it lasts for this run; a cancel leaves the relay idle, an answer starts
// it, and the next Start does not ask again. The file never holds it.
TEST_F(UiProxyLogin, StartAsksForThePasswordWhenNoStoreAnswers) {
  CMainDlg& dialog = CreateWithProxy();
  EnterLogin(QStringLiteral("alice"), QString());

  std::vector<SEEN_BOX> seen = Start({ModalAnswers::Cancel()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, QStringLiteral("proxyPasswordPrompt"));
  EXPECT_EQ(seen[0].echo, QLineEdit::Password);
  EXPECT_TRUE(Has(seen[0], IN_MEMORY)) << seen[0].text.toStdString();
  EXPECT_TRUE(Has(seen[0], QStringLiteral("alice")));
  EXPECT_FALSE(Running());
  EXPECT_TRUE(IsIdle());

  seen = Start({ModalAnswers::Type(PASSWORD)});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, QStringLiteral("proxyPasswordPrompt"));
  EXPECT_TRUE(Running());
  Stop();

  EXPECT_TRUE(Start().empty());
  EXPECT_TRUE(Running());
  Stop();
  dialog.close();
  EXPECT_EQ(Ini().find(PASSWORD.toStdString()), std::string::npos) << Ini();
}

// A password typed in the box is kept in memory when no store answers, and
// the window says so, in a box then and in the settings box afterwards.
TEST_F(UiProxyLogin, APasswordTypedWithoutAStoreIsKeptForTheRun) {
  CMainDlg& dialog = CreateWithProxy();
  const std::vector<SEEN_BOX> seen = EnterLogin(QStringLiteral("alice"), PASSWORD);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(Has(seen[0], IN_MEMORY)) << seen[0].text.toStdString();
  OpenSettingsBox();
  EXPECT_TRUE(SettingsBox()->findChild<QLabel*>(QStringLiteral("passwordNote"))->text().contains(IN_MEMORY));
  SettingsBox()->reject();

  EXPECT_TRUE(Start().empty());
  EXPECT_TRUE(Running());
  Stop();
  dialog.close();
  EXPECT_EQ(Ini().find(PASSWORD.toStdString()), std::string::npos) << Ini();
}

// Listening on every address for everyone, Start first asks whether the
// login may be open to them: Cancel stops the start, Start goes on, and
// the same settings are not asked about again until one of them changes.
TEST_F(UiProxyLogin, AnOpenDoorIsAskedAboutOncePerSettings) {
  CreateWithProxy();
  EnterLogin(QStringLiteral("alice"), PASSWORD);
  SelectBind(BIND_ITEM_ANY);
  auto filter = [&](int mode, const char* rules) {
    Click(mode);
    As<QPlainTextEdit>(IDC_FILTER_TEXT)->setPlainText(QString::fromUtf8(rules));
  };
  struct STEP {
    const char* what;
    std::function<void()> change;
    std::vector<ModalAnswers::Answer> answers;
    bool asked, runs;
  };
  const STEP steps[] = {
      {"cancelled", [] {}, {ModalAnswers::Press(QStringLiteral("Cancel"))}, true, false},
      {"agreed", [] {}, {ModalAnswers::Press(QStringLiteral("Start"))}, true, true},
      {"same settings", [] {}, {}, false, true},
      {"another port", [&] { SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str()); },
       {ModalAnswers::Press(QStringLiteral("Start"))}, true, true},
      {"only listed clients", [&] { filter(IDC_FILTER_DENY_ALL, "127.0.0.1"); }, {}, false, true},
      {"loopback only", [&] {
         filter(IDC_FILTER_ALLOW_ALL, "");
         SelectBind(BIND_ITEM_LOCALHOST);
       }, {}, false, true},
  };
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const QString warning = QStringLiteral("Anyone who can reach port %1 ").arg(Text(IDC_PORT_IN));
    const std::vector<SEEN_BOX> seen = Start(step.answers);
    ASSERT_EQ(seen.size(), step.asked ? 1u : 0u);
    if (step.asked) {
      EXPECT_EQ(seen[0].name, QStringLiteral("openDoorQuestion"));
      EXPECT_TRUE(Has(seen[0], warning)) << seen[0].text.toStdString();
    }
    EXPECT_EQ(Running(), step.runs);
    if (Running()) Stop();
  }
}

// A login field longer than a proxy login can carry is refused at Start as
// the other settings are, naming its limit and never showing the password.
TEST_F(UiProxyLogin, ALoginTooLongIsRefusedAtStart) {
  CreateWithProxy();
  const struct {
    int userBytes, passwordBytes;
    bool runs;
  } cases[] = {{255, 255, true}, {5, 256, false}, {256, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.userBytes) + "/" + std::to_string(c.passwordBytes));
    const QString password(c.passwordBytes, QLatin1Char('p'));
    EnterLogin(QString(c.userBytes, QLatin1Char('u')), password);
    const std::vector<SEEN_BOX> seen = Start();
    EXPECT_EQ(Running(), c.runs);
    if (c.runs) {
      EXPECT_TRUE(seen.empty());
      Stop();
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(Has(seen[0], QStringLiteral("at most 255 bytes"))) << seen[0].text.toStdString();
    EXPECT_FALSE(Has(seen[0], password));
    EXPECT_TRUE(IsIdle());
  }
}

}  // namespace
