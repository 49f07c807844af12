// The tray icon's tip and picture: the relay's state, and while it runs the
// open connections and the client side's rates.
#include <QRegularExpression>
#include <QSet>
#include <QSystemTrayIcon>

#include <limits>
#include <thread>

#include "LoopbackPeers.h"
#include "ProgramIcon.h"
#include "TrayTip.h"
#include "WindowFixture.h"

namespace {

constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Every pixel of the picture is grey (or transparent).
bool IsGrey(const QIcon& icon) {
  const QImage image = icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 0 && (c.red() != c.green() || c.green() != c.blue())) return false;
    }
  return true;
}

TEST(UiTrayTip, TextForEachState) {
  const struct {
    bool running;
    int connections;
    uint64_t in, out;
    const char* tip;
  } cases[] = {
      {false, 0, 0, 0, "Zarnel — stopped"},
      {false, 3, 5000, 5000, "Zarnel — stopped"},
      {true, 0, 0, 0, "Zarnel — 0 connections, 0 B/s in, 0 B/s out"},
      {true, 1, 999, 1000, "Zarnel — 1 connection, 999 B/s in, 1.0 kB/s out"},
      {true, 3, 1'200'000, 40'000, "Zarnel — 3 connections, 1.2 MB/s in, 40 kB/s out"},
      {true, 50, 12'345'678'901, 0, "Zarnel — 50 connections, 12 GB/s in, 0 B/s out"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.tip);
    EXPECT_EQ(TrayTipText(row.running, row.connections, row.in, row.out), QString::fromUtf8(row.tip));
  }
}

TEST(UiTrayTip, RatesOverTheSampledInterval) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t before, after;
    int64_t ms;
    uint64_t perSecond;
  } cases[] = {
      {0, 1000, 1000, 1000},       {0, 1500, 1500, 1000},    {100, 1300, 1200, 1000},
      {0, 27, 1010, 26},           {5, 5, 1000, 0},          {0, 1000, 0, 0},
      {5000, 10, 1000, 0},  // the totals began again with a new run
      {0, MAX, 1000, MAX},  // no product overflows
      {0, MAX, 999, MAX / 999 * 1000 + MAX % 999 * 1000 / 999},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.before << " -> " << row.after << " in " << row.ms << " ms");
    EXPECT_EQ(CRateSampler::PerSecond(row.before, row.after, row.ms), row.perSecond);
  }
}

TEST(UiTrayTip, ProgramIconAtEverySizeColouredOrGreyed) {
  for (bool running : {true, false}) {
    const QIcon icon = ProgramIcon(running);
    for (int size : ICON_SIZES) {
      SCOPED_TRACE(size);
      EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
      // Drawn at its own size, not scaled from a smaller one.
      const QImage image = icon.pixmap(size).toImage();
      EXPECT_EQ(image.size(), QSize(size, size));
      EXPECT_GT(image.pixelColor(size / 2, size / 4).alpha(), 0);
    }
    EXPECT_EQ(IsGrey(icon), !running);
  }
}

using UiTrayTipRun = WindowTest;

TEST_F(UiTrayTipRun, FollowsTheRunAndItsTraffic) {
  OneShotHttpServer server;
  const uint16_t port = FreeLoopbackPort();
  CMainDlg& dialog = Create();
  const QSystemTrayIcon* icon = dialog.TrayIcon().NotifyIcon();
  ASSERT_NE(icon, nullptr);
  auto tip = [&] { return icon->toolTip(); };
  EXPECT_EQ(tip(), QStringLiteral("Zarnel — stopped"));
  EXPECT_TRUE(IsGrey(icon->icon()));
  // Every box and window of the program carries the icon at every size.
  for (const QIcon& shown : {dialog.windowIcon(), QApplication::windowIcon(), icon->icon()})
    EXPECT_EQ(shown.availableSizes().size(), static_cast<qsizetype>(std::size(ICON_SIZES)));

  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  SetText(IDC_PORT_OUT, std::to_string(server.Port()).c_str());
  Click(IDC_START);
  EXPECT_EQ(tip(), QStringLiteral("Zarnel — 0 connections, 0 B/s in, 0 B/s out"));
  EXPECT_FALSE(IsGrey(icon->icon()));
  // The run listens once its pool is up.
  ASSERT_TRUE(WaitFor(
      [&] { return dialog.Relay().Counters().threadsInPool == CRelayServer::LoopCount(); }, 10000));

  // The request (27 bytes) is read from the client in one sample and the
  // reply sent to it in that one or the next. A tick that came late is
  // followed by one that comes early, so a sample may span well under a
  // second: the bound only rules out a rate of the wrong unit.
  const std::string request = "GET / HTTP/1.0\r\nHost: x\r\n\r\n";
  std::string reply;
  std::thread client([&] { reply = Exchange(port, request); });
  const QRegularExpression rates(
      QStringLiteral("^Zarnel — \\d+ connections?, (\\d+) B/s in, (\\d+(?:\\.\\d)? k?B)/s out$"));
  QSet<QString> seen;
  bool readIn = false, sentOut = false;
  EXPECT_TRUE(WaitFor(
      [&] {
        const QString now = tip();
        seen.insert(now);
        const QRegularExpressionMatch match = rates.match(now);
        if (match.hasMatch()) {
          const int in = match.captured(1).toInt();
          readIn = readIn || (in > 0 && in <= 20 * static_cast<int>(request.size()));
          sentOut = sentOut || match.captured(2) != QStringLiteral("0 B");
        }
        return readIn && sentOut;
      },
      8000))
      << QStringList(seen.values()).join(QLatin1Char('|')).toStdString();
  client.join();
  EXPECT_NE(reply.find("hello"), std::string::npos) << reply;
  // With the pair closed and nothing moving, the rates fall back.
  EXPECT_TRUE(WaitFor([&] { return tip() == QStringLiteral("Zarnel — 0 connections, 0 B/s in, 0 B/s out"); }, 4000))
      << tip().toStdString();

  Click(IDC_STOP);
  EXPECT_TRUE(WaitFor([&] { return tip() == QStringLiteral("Zarnel — stopped"); }, 4000));
  EXPECT_TRUE(IsGrey(icon->icon()));
}

}  // namespace
