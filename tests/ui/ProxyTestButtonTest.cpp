// The settings box's Test against a SOCKS5 proxy of the test's script: the
// trial runs while the window goes on, and its line comes in a box.
#include <future>
#include <mutex>
#include <regex>

#include "LoopbackClient.h"
#include "ProxyLoginFixture.h"
#include "RawBytes.h"
#include "ScriptedServer.h"

namespace {

using test::Raw;

struct TestButtonCase {
  const char* name;
  const char* user;      // typed in the box, with the password "typed-pw"; empty: no login
  std::vector<std::string> replies;  // one for each message the proxy reads
  const char* line;      // a pattern; {port}: the proxy's
  const char* lastSeen;  // what the proxy read last (empty: not checked)
};

using UiProxyTestButton = ProxyLoginTest;

}  // namespace

// The proxy holds back its first reply until the test has seen the window
// go on with the trial pending, longer than the time-out: a trial on the
// window's thread would have waited the time-out out before the click
// returned, and said so.
TEST_F(UiProxyTestButton, ShowsWhatTheTrialFoundWhileTheWindowGoesOn) {
  const TestButtonCase cases[] = {
      {"granted", "", {Raw({5, 0}), Raw({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})},
       "Connected to 127\\.0\\.0\\.1:[0-9]+ through SOCKS5 127\\.0\\.0\\.1:{port} in [0-9]+ ms", ""},
      {"login refused", "alice", {Raw({5, 2}), Raw({1, 1})}, "SOCKS5 login refused \\(status 1\\)",
       "\x01\x05" "alice" "\x08" "typed-pw"},
  };
  CreateWithProxy();
  SetText(IDC_TIMEOUT, "30");
  for (const TestButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::string lastSeen;
    test::ScriptedServer proxy([&, released](int fd) {
      bool first = true;
      for (const std::string& reply : c.replies) {
        std::string got = test::ReceiveSome(fd, 10000);
        {
          std::lock_guard guard(lock);
          lastSeen = got;
        }
        if (first) released.wait_for(std::chrono::seconds(60));
        first = false;
        if (got.empty() || !test::SendAll(fd, reply)) return;
      }
      test::WaitForClose(fd, 10000);
    });
    SetText(IDC_PROXY_PORT, std::to_string(proxy.port()).c_str());
    OpenSettingsBox();
    BoxField(IDC_PROXY_USER)->setText(QString::fromUtf8(c.user));
    BoxField(IDC_PROXY_PASSWORD)->setText(c.user[0] != '\0' ? QStringLiteral("typed-pw") : QString());
    auto* button = SettingsBox()->findChild<QPushButton*>(QStringLiteral("proxyTestButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    auto outcome = [&] {
      return SettingsBox()->findChild<QMessageBox*>(QStringLiteral("proxyTestOutcome"));
    };
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(outcome(), nullptr);
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return outcome() != nullptr && outcome()->isVisible(); }, 20000));
    const std::string line = outcome()->text().toStdString();
    std::string pattern = c.line;
    if (size_t at = pattern.find("{port}"); at != std::string::npos)
      pattern.replace(at, 6, std::to_string(proxy.port()));
    EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line;
    EXPECT_TRUE(button->isEnabled());
    if (c.lastSeen[0] != '\0') {
      std::lock_guard guard(lock);
      EXPECT_EQ(lastSeen, c.lastSeen);
    }
    outcome()->accept();
    ASSERT_TRUE(WaitFor([&] { return outcome() == nullptr; }));
    SettingsBox()->reject();
  }
}
