// The proxy password in a real Secret Service: secret_store.sh runs this
// program under its own session bus with gnome-keyring, in a HOME of its
// own, once per phase, so that the second window is another process.
// ZARNEL_KEYRING_SETTINGS names the settings directory the phases share.
#include <filesystem>

#include "ProxyLoginFixture.h"

namespace {

const QString USER = QStringLiteral("alice");
const QString PASSWORD = QStringLiteral("kéy:ring pass");

std::string SharedDirectory() {
  const QByteArray directory = qgetenv("ZARNEL_KEYRING_SETTINGS");
  EXPECT_FALSE(directory.isEmpty()) << "run by tests/ui/secret_store.sh";
  return directory.toStdString();
}

// What the key of the stored password is made of, as CreateWithProxy sets it.
DIALOG_SETTINGS Login(const QString& user) {
  DIALOG_SETTINGS settings;
  settings.useProxy = 1;
  settings.proxyType = 3;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = "1080";
  settings.proxyUser = user.toStdString();
  return settings;
}

// Every file under `root` that holds `bytes`.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& bytes) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file() && ReadFile(entry.path().string()).find(bytes) != std::string::npos)
      holding.push_back(entry.path().string());
  return holding;
}

class KeyringStore : public ProxyLoginTest {
 protected:
  void ExpectNowhereInPlainText() const {
    const std::string password = PASSWORD.toStdString();
    EXPECT_EQ(Ini().find(password), std::string::npos) << Ini();
    EXPECT_TRUE(FilesHolding(qgetenv("HOME").toStdString(), password).empty());
    EXPECT_TRUE(FilesHolding(SharedDirectory(), password).empty());
  }
  std::string Ini() const { return ReadFile(SharedDirectory() + "/zarnel.ini"); }
};

// Phase 1: the password typed in the settings box goes to the store with
// no word of memory, and the file keeps none of it.
TEST_F(KeyringStore, TheSettingsBoxStoresThePassword) {
  CMainDlg& dialog = CreateWithProxy(SharedDirectory());
  EXPECT_TRUE(EnterLogin(USER, PASSWORD).empty());
  EXPECT_FALSE(dialog.ProxyLogin().KeptInMemory(Login(USER)));
  dialog.close();
  ExpectNowhereInPlainText();
}

// Phase 2, another process: the window started on the same file finds the
// password in the store at Start without asking.
TEST_F(KeyringStore, AWindowStartedAgainReadsItBack) {
  CMainDlg& dialog = Create(SharedDirectory());
  dialog.show();
  ASSERT_EQ(Text(IDC_PROXY_PORT), QStringLiteral("1080"));
  SelectBind(BIND_ITEM_LOCALHOST);
  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  // The box shows the stored user; typed again where the file has none yet.
  EXPECT_TRUE(EnterLogin(USER, QString()).empty());
  EXPECT_TRUE(Start().empty());
  EXPECT_TRUE(Running());
  std::string password;
  {
    ModalAnswers none;
    EXPECT_TRUE(dialog.ProxyLogin().PasswordForStart(&dialog, Login(USER), &password));
    EXPECT_TRUE(none.Seen().empty());
  }
  EXPECT_EQ(password, PASSWORD.toStdString());
  Stop();
  dialog.close();
  ExpectNowhereInPlainText();
}

// A store with nothing under the key: Start asks, says the store will keep
// it, and a later run finds it there.
TEST_F(KeyringStore, APasswordAskedAtStartGoesToTheStore) {
  CMainDlg& dialog = CreateWithProxy();
  EnterLogin(QStringLiteral("bob"), QString());
  const std::vector<SEEN_BOX> seen = Start({ModalAnswers::Type(PASSWORD)});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].text.contains(QStringLiteral("kept in the desktop's secret store")))
      << seen[0].text.toStdString();
  EXPECT_TRUE(Running());
  Stop();
  CProxyLogin later(dialog.SettingsFile());
  std::string password;
  ModalAnswers none;
  EXPECT_TRUE(later.PasswordForStart(&dialog, Login(QStringLiteral("bob")), &password));
  EXPECT_TRUE(none.Seen().empty());
  EXPECT_EQ(password, PASSWORD.toStdString());
}

}  // namespace
