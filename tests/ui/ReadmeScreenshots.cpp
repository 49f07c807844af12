// The README's two pictures from a real run: the main dialog relaying
// loopback HTTP clients to a local server, and the live view with its
// graph, open pairs and log. Run by scripts/readme-screenshots.sh under
// Xvfb; not a test (it needs a display and a minute and a half of traffic).
//
// usage: zarnel_readme_screenshots HTTP_PORT OUTPUT_DIRECTORY
// The server on 127.0.0.1:HTTP_PORT serves /1, /2, /4 ... /128: that many
// KB each, kept alive over HTTP/1.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionLog.h"
#include "ControlIds.h"
#include "LiveView.h"
#include "LoopbackPeers.h"
#include "MainDlg.h"
#include "PairTableModel.h"
#include "Palettes.h"
#include "TempDir.h"
#include "ThroughputGraph.h"

namespace {

// Enough of the graph that its curve is more than a sliver at the right.
constexpr int GRAPH_SAMPLES = 90;
constexpr int CLIENT_THREADS = 3;
constexpr int HELD_CONNECTIONS = 3;
constexpr int LONGEST_RUN_MS = 180000;
constexpr std::array FILE_KB = {1, 2, 4, 8, 16, 32, 64, 128};
// The address list refuses this one; the clients come from 127.0.0.1.
constexpr const char* REFUSED_CLIENT = "127.0.0.66";

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

int Connect(uint16_t port, const char* from = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (from != nullptr) {
    ::inet_pton(AF_INET, from, &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One request on a kept-alive connection, its reply read whole by its
// Content-Length. `pad` bytes of header make the client's side of the
// graph move as well.
bool Get(int fd, const std::string& path, size_t pad) {
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (pad > 0) request += "X-Pad: " + std::string(pad, 'z') + "\r\n";
  request += "\r\n";
  if (!SendAll(fd, request)) return false;
  std::string reply;
  char buffer[16384];
  size_t end = std::string::npos;
  while ((end = reply.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    reply.append(buffer, static_cast<size_t>(got));
  }
  const size_t field = reply.find("Content-Length: ");
  if (field == std::string::npos || field > end) return false;
  const size_t length = std::stoul(reply.substr(field + 16));
  size_t have = reply.size() - end - 4;
  while (have < length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

// A level between 0 and 1 that drifts with time: two slow waves, so the
// graph's two lines rise and fall out of step.
double Level(double seconds, double period, double phase) {
  const double pi = 3.14159265358979;
  const double level = 0.5 + 0.35 * std::sin(2 * pi * seconds / period + phase) +
                       0.15 * std::sin(2 * pi * seconds / (period / 3.7) + 2 * phase);
  return std::clamp(level, 0.0, 1.0);
}

class Traffic {
 public:
  explicit Traffic(uint16_t port) : m_port(port) {}
  ~Traffic() { Stop(); }

  void Start() {
    m_clock.start();
    for (int i = 0; i < CLIENT_THREADS; ++i) m_threads.emplace_back([this, i] { KeepAliveClient(i); });
    for (int i = 0; i < HELD_CONNECTIONS; ++i) m_threads.emplace_back([this] { HeldClient(); });
    m_threads.emplace_back([this] { Mishaps(); });
  }
  void Stop() {
    m_stop = true;
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
  }

 private:
  double Seconds() const { return static_cast<double>(m_clock.elapsed()) / 1000.0; }
  void Pause(int ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Sessions of 10 to 50 requests; a third of them end with the server
  // closing (its 404 for a missing file says Connection: close), the rest
  // with the client closing.
  void KeepAliveClient(int index) {
    std::minstd_rand random(static_cast<unsigned>(7 + index));
    while (!m_stop) {
      const int fd = Connect(m_port);
      if (fd < 0) {
        Pause(200);
        continue;
      }
      const int requests = 10 + static_cast<int>(random() % 41);
      const bool serverCloses = random() % 3 == 0;
      for (int i = 0; i < requests && !m_stop; ++i) {
        const double t = Seconds();
        const double out = Level(t, 41, 0.4 * index) * 0.8 + 0.2 * static_cast<double>(random() % 100) / 100.0;
        const int kb = FILE_KB[static_cast<size_t>(out * (FILE_KB.size() - 1) + 0.5)];
        const size_t pad = static_cast<size_t>(Level(t, 29, 2.0 + index) * 12000) + random() % 1000;
        const bool last = serverCloses && i == requests - 1;
        if (!Get(fd, last ? "/missing" : "/" + std::to_string(kb), pad)) break;
        Pause(25 + static_cast<int>(random() % 30));
      }
      // The server's close reaches the relay before the client's.
      if (serverCloses) {
        char byte;
        while (!m_stop && ::recv(fd, &byte, 1, 0) > 0) {
        }
      }
      ::close(fd);
    }
  }

  // One request, then the connection stays open until the run ends or
  // its row's Close ends it.
  void HeldClient() {
    const int fd = Connect(m_port);
    if (fd < 0) return;
    if (Get(fd, "/1", 0)) {
      pollfd wait{fd, POLLIN, 0};
      while (!m_stop) {
        if (::poll(&wait, 1, 200) > 0) break;
      }
    }
    ::close(fd);
  }

  // Now and then a client the address list refuses, and one that resets
  // its connection in the middle of a request.
  void Mishaps() {
    for (int round = 0; !m_stop; ++round) {
      for (int i = 0; i < 50 && !m_stop; ++i) Pause(100);
      if (m_stop) break;
      if (round % 2 == 0) {
        const int fd = Connect(m_port, REFUSED_CLIENT);
        if (fd >= 0) ::close(fd);
      } else {
        const int fd = Connect(m_port);
        if (fd < 0) continue;
        SendAll(fd, "GET /128 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        Pause(300);
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
      }
    }
  }

  const uint16_t m_port;
  QElapsedTimer m_clock;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

void SetField(CMainDlg& dialog, int id, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (auto* lines = qobject_cast<QPlainTextEdit*>(dialog.Control(id))) {
    lines->setPlainText(value);
  } else {
    qobject_cast<QLineEdit*>(dialog.Control(id))->setText(value);
  }
}

bool Save(QWidget* window, const QString& path) {
  if (window->grab().save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HTTP_PORT OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  const auto server = static_cast<uint16_t>(std::stoi(argv[1]));
  const QString output = QString::fromLocal8Bit(argv[2]);

  TempDir settings;
  CMainDlg dialog(QString::fromStdString(settings.Path()));
  if (!dialog.Create()) return 1;
  const uint16_t port = FreeLoopbackPort();
  SetField(dialog, IDC_PORT_IN, std::to_string(port));
  SetField(dialog, IDC_PORT_OUT, std::to_string(server));
  SetField(dialog, IDC_TIMEOUT, "120");
  SetField(dialog, IDC_FILTER_TEXT, REFUSED_CLIENT);
  dialog.show();
  qobject_cast<QAbstractButton*>(dialog.Control(IDC_START))->click();
  CRelayServer& relay = dialog.Relay();
  if (!WaitFor([&] { return relay.Counters().threadsInPool == CRelayServer::LoopCount(); }, 10000)) {
    std::fprintf(stderr, "the relay did not start listening on 127.0.0.1:%u\n", port);
    return 1;
  }

  dialog.OnLiveView();
  CLiveView& view = *dialog.LiveView();
  // Wide enough for a whole log line, so each shows how its pair ended.
  view.resize(1360, 760);
  // The run is shorter than the default span: a minute shows it whole.
  view.Graph()->SetSpanMinutes(1);
  Traffic traffic(port);
  traffic.Start();
  auto logHas = [&](const char* end) { return view.Log()->AllLines().contains(QString::fromUtf8(end)); };
  // One pair ended by its row's Close, so the log shows that end too.
  const bool closedOne = WaitFor([&] { return view.Pairs()->rowCount() > HELD_CONNECTIONS; }, 20000) &&
                         WaitFor([&] { return view.Graph()->Count() >= GRAPH_SAMPLES / 2; }, LONGEST_RUN_MS) &&
                         view.CloseRow(view.Table()->model()->rowCount() - 1);
  const bool ready = WaitFor(
      [&] {
        return view.Graph()->Count() >= GRAPH_SAMPLES && view.Pairs()->rowCount() >= HELD_CONNECTIONS &&
               view.Log()->RowCount() >= 10 && logHas("refused by the filter") && logHas("reset") &&
               logHas("server closed") && logHas("client closed") && logHas("closed by the user");
      },
      LONGEST_RUN_MS);
  bool saved = false;
  if (closedOne && ready) {
    saved = Save(&dialog, output + QStringLiteral("/main-window.png")) &&
            Save(&view, output + QStringLiteral("/live-view.png"));
    // The same moment in a dark theme.
    PaletteGuard palette;
    palette.SetDark();
    QCoreApplication::processEvents();
    saved = saved && Save(&dialog, output + QStringLiteral("/main-window-dark.png")) &&
            Save(&view, output + QStringLiteral("/live-view-dark.png"));
  } else {
    std::fprintf(stderr, "the run did not show what the pictures need (%d samples, %d rows, %d log lines)\n",
                 view.Graph()->Count(), view.Pairs()->rowCount(), view.Log()->RowCount());
  }

  traffic.Stop();
  relay.Stop();
  WaitFor([&] { return relay.Counters().running == 0; }, 10000);
  return saved ? 0 : 1;
}
