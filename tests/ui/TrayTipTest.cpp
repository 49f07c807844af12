// The tray icon's tip and picture: the relay's state, and while it runs the
// open connections and the client side's rates.
#include <QRegularExpression>
#include <QSet>
#include <QSystemTrayIcon>

#include <limits>
#include <thread>

#include "LoopbackPeers.h"
#include "ProgramIcon.h"
#include "StatusLine.h"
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

// The status line and the tray's tip say the same in the same words.
TEST(UiStatusText, LineAndTipForEachState) {
  const char* const REFUSED = "connect failed, 111 Connection refused";
  const struct {
    STATUS_STATE state;
    const char *listen, *host;
    int32_t proxyType;
    const char* proxy;
    int connections;
    uint64_t in, out, failed;
    const char* last;
    const char *line, *tip;
  } cases[] = {
      {STATUS_STOPPED, "", "127.0.0.1", PROXY_NONE, "", 0, 0, 0, 0, "", "Stopped", "Zarnel — stopped"},
      // A run's failures stay in sight after it ended, until the next Start.
      {STATUS_STOPPED, "127.0.0.1:9999", "127.0.0.1", PROXY_NONE, "", 3, 5000, 5000, 2, REFUSED,
       "Stopped · 2 failed (last: connect failed, 111 Connection refused)",
       "Zarnel — stopped, 2 failed (last: connect failed, 111 Connection refused)"},
      {STATUS_RUNNING, "127.0.0.1:9999", "127.0.0.1", PROXY_NONE, "", 0, 0, 0, 0, "",
       "Running · 127.0.0.1:9999 → 127.0.0.1:80 · 0 connections · ↓0 B/s ↑0 B/s",
       "Zarnel — 0 connections, ↓0 B/s ↑0 B/s"},
      {STATUS_RUNNING, "127.0.0.1:9999", "127.0.0.1", PROXY_NONE, "", 1, 999, 1000, 0, "",
       "Running · 127.0.0.1:9999 → 127.0.0.1:80 · 1 connection · ↓999 B/s ↑1.0 kB/s",
       "Zarnel — 1 connection, ↓999 B/s ↑1.0 kB/s"},
      {STATUS_RUNNING, "127.0.0.1:9999", "127.0.0.1", PROXY_NONE, "", 3, 1'200'000, 40'000, 2, REFUSED,
       "Running · 127.0.0.1:9999 → 127.0.0.1:80 · 3 connections · ↓1.2 MB/s ↑40 kB/s · 2 failed (last: "
       "connect failed, 111 Connection refused)",
       "Zarnel — 3 connections, ↓1.2 MB/s ↑40 kB/s, 2 failed (last: connect failed, 111 Connection refused)"},
      {STATUS_RUNNING, "0.0.0.0:9999", "127.0.0.1", PROXY_SOCKS5, "127.0.0.1", 50, 12'345'678'901, 0, 1,
       "proxy refused, code 91",
       "Running · 0.0.0.0:9999 → 127.0.0.1:80 via SOCKS5 127.0.0.1:1080 · 50 connections · ↓12 GB/s ↑0 B/s · "
       "1 failed (last: proxy refused, code 91)",
       "Zarnel — 50 connections, ↓12 GB/s ↑0 B/s, 1 failed (last: proxy refused, code 91)"},
      {STATUS_STOPPING, "[::1]:9999", "::1", PROXY_HTTPS, "proxy.example", 2, 10, 20, 0, "",
       "Stopping · [::1]:9999 → [::1]:80 via CONNECT proxy.example:1080 · 2 connections · ↓10 B/s ↑20 B/s",
       "Zarnel — stopping"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    STATUS_FACTS facts;
    facts.state = row.state;
    facts.listen = QString::fromUtf8(row.listen);
    facts.route = PairRouteOf(row.host, 80, row.proxyType, row.proxy, 1080);
    facts.proxyType = row.proxyType;
    facts.connections = row.connections;
    facts.inPerSecond = row.in;
    facts.outPerSecond = row.out;
    facts.failed = row.failed;
    facts.lastFailure = QString::fromUtf8(row.last);
    EXPECT_EQ(StatusSegments(facts).join(CStatusLine::Separator()), QString::fromUtf8(row.line));
    EXPECT_EQ(TrayTipText(facts), QString::fromUtf8(row.tip));
  }
}

// Two lines, broken between pieces, never inside one; what even two lines
// cannot hold is cut with "…" and the whole line is in the tooltip.
TEST(UiStatusLine, PiecesOnTwoLinesBrokenBetweenThem) {
  const QStringList pieces = {QStringLiteral("Running"), QStringLiteral("127.0.0.1:9999 → 127.0.0.1:80"),
                              QStringLiteral("3 connections"), QStringLiteral("↓1.2 MB/s ↑40 kB/s"),
                              QStringLiteral("2 failed (last: connect failed, 111 Connection refused)")};
  CStatusLine line;
  line.SetSegments(pieces);
  line.show();  // laid out on its resizes from now on
  const QFontMetrics metrics = line.fontMetrics();
  const int height = line.sizeHint().height();
  EXPECT_GE(height, 2 * metrics.height());
  const int whole = metrics.horizontalAdvance(line.FullText());
  const struct {
    const char* name;
    int width;
    int lines;
    bool cut;
  } cases[] = {
      {"room for all", whole + 100, 1, false},
      {"room for a little more than half", whole * 6 / 10 + 40, 2, false},
      {"room for less than a piece", metrics.horizontalAdvance(pieces.last()) / 2, 2, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    line.resize(row.width, height);
    const QStringList shown = line.text().split(QLatin1Char('\n'));
    EXPECT_EQ(shown.size(), row.lines) << line.text().toStdString();
    EXPECT_EQ(line.text().contains(QStringLiteral("…")), row.cut) << line.text().toStdString();
    EXPECT_EQ(line.toolTip().contains(line.FullText()), row.cut);
    EXPECT_TRUE(line.toolTip().contains(QStringLiteral("↓ in: bytes received from clients")));
    EXPECT_EQ(line.sizeHint().height(), height);  // the window keeps its size
    if (row.cut) continue;
    // Every piece whole, the break between two of them.
    QString joined = shown.join(CStatusLine::Separator());
    EXPECT_EQ(joined, line.FullText());
    for (const QString& text : shown) EXPECT_LE(metrics.horizontalAdvance(text), row.width);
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

// The tip and the status line follow the run and a real client's bytes, in
// the same words.
TEST_F(UiTrayTipRun, FollowsTheRunAndItsTraffic) {
  OneShotHttpServer server;
  const uint16_t port = FreeLoopbackPort();
  CMainDlg& dialog = Create();
  const QSystemTrayIcon* icon = dialog.TrayIcon().NotifyIcon();
  ASSERT_NE(icon, nullptr);
  auto tip = [&] { return icon->toolTip(); };
  auto line = [&] { return dialog.StatusLine()->FullText(); };
  EXPECT_EQ(tip(), QStringLiteral("Zarnel — stopped"));
  EXPECT_EQ(line(), QStringLiteral("Stopped"));
  EXPECT_TRUE(IsGrey(icon->icon()));
  // Every box and window of the program carries the icon at every size.
  for (const QIcon& shown : {dialog.windowIcon(), QApplication::windowIcon(), icon->icon()})
    EXPECT_EQ(shown.availableSizes().size(), static_cast<qsizetype>(std::size(ICON_SIZES)));

  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  SetText(IDC_PORT_OUT, std::to_string(server.Port()).c_str());
  Click(IDC_START);
  const QString route = QStringLiteral("127.0.0.1:%1 → 127.0.0.1:%2").arg(port).arg(server.Port());
  const QString idle = QStringLiteral("Zarnel — 0 connections, ↓0 B/s ↑0 B/s");
  const QString idleLine = QStringLiteral("Running · %1 · 0 connections · ↓0 B/s ↑0 B/s").arg(route);
  EXPECT_EQ(tip(), idle);
  EXPECT_EQ(line(), idleLine);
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
  const QString rate = QStringLiteral("↓(\\d+) B/s ↑(\\d+(?:\\.\\d)? k?B)/s");
  const QRegularExpression tipRates(QStringLiteral("^Zarnel — \\d+ connections?, ") + rate + QLatin1Char('$'));
  const QRegularExpression lineRates(QStringLiteral("^Running · ") + QRegularExpression::escape(route) +
                                     QStringLiteral(" · \\d+ connections? · ") + rate + QLatin1Char('$'));
  QSet<QString> seen;
  bool readIn = false, sentOut = false;
  EXPECT_TRUE(WaitFor(
      [&] {
        const QString now = tip();
        seen.insert(now + QStringLiteral(" / ") + line());
        const QRegularExpressionMatch match = tipRates.match(now);
        const QRegularExpressionMatch shown = lineRates.match(line());
        if (!match.hasMatch() || !shown.hasMatch()) return false;
        // Both from one sample.
        EXPECT_EQ(match.captured(1), shown.captured(1));
        EXPECT_EQ(match.captured(2), shown.captured(2));
        const int in = match.captured(1).toInt();
        readIn = readIn || (in > 0 && in <= 20 * static_cast<int>(request.size()));
        sentOut = sentOut || match.captured(2) != QStringLiteral("0 B");
        return readIn && sentOut;
      },
      8000))
      << QStringList(seen.values()).join(QLatin1Char('|')).toStdString();
  client.join();
  EXPECT_NE(reply.find("hello"), std::string::npos) << reply;
  // With the pair closed and nothing moving, the rates fall back.
  EXPECT_TRUE(WaitFor([&] { return tip() == idle && line() == idleLine; }, 4000))
      << tip().toStdString() << " / " << line().toStdString();

  Click(IDC_STOP);
  EXPECT_TRUE(WaitFor([&] { return tip() == QStringLiteral("Zarnel — stopped"); }, 4000));
  EXPECT_EQ(line(), QStringLiteral("Stopped"));
  EXPECT_TRUE(IsGrey(icon->icon()));
}

}  // namespace
