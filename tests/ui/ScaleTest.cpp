// The windows on a 1600 x 1000 or 1920 x 1080 screen (ZARNEL_XVFB_SCREEN)
// at the scale factor the environment gives (QT_SCALE_FACTOR), light and
// dark: each window and its frame on the screen, every control visible or
// reachable by scrolling, no text clipped, links readable. At 2x the main
// dialog once had its title bar and bottom row off the screen, with no way
// to reach them, and the live view opened at 1000 x 720 whatever the
// screen. A screenshot of the whole screen for each case lands in the build
// directory, and the contrast of the graph's lines and the table's Close
// links is measured in the live view's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include "AboutDlg.h"
#include "DialogBuilder.h"
#include "IconPixels.h"
#include "LiveView.h"
#include "LoopbackPeers.h"
#include "MoreSettingsDlg.h"
#include "PairTableModel.h"
#include "Palettes.h"
#include "ProgramIcon.h"
#include "StatusLine.h"
#include "ThroughputGraph.h"
#include "WindowFixture.h"

namespace {

// The language the run is in, as its locale names it: "en" unless set.
QString Language() { return qEnvironmentVariable("ZARNEL_TEST_LANGUAGE", QStringLiteral("en")); }

// "1600x1000x24" as the session was started with.
QSize ScreenSize() {
  const QByteArray screen = qEnvironmentVariableIsEmpty("ZARNEL_XVFB_SCREEN") ? QByteArray(ZARNEL_XVFB_SCREEN)
                                                                            : qgetenv("ZARNEL_XVFB_SCREEN");
  const QList<QByteArray> parts = screen.split('x');
  return parts.size() < 2 ? QSize() : QSize(parts[0].toInt(), parts[1].toInt());
}

// "1600x1000-2x", "1600x1000-2x-de".
QString ScaleName() {
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  const QString language = Language() == QLatin1String("en") ? QString() : QLatin1Char('-') + Language();
  return QStringLiteral("%1x%2-").arg(ScreenSize().width()).arg(ScreenSize().height()) +
         QString::fromLatin1(factor.isEmpty() ? QByteArray("1") : factor) + QLatin1Char('x') + language;
}

// The whole screen, or `window` alone as it would paint itself now.
void Screenshot(const QString& name, QWidget* window = nullptr) {
  QDir().mkpath(QStringLiteral(ZARNEL_SCREENSHOTS));
  const QString file = QDir(QStringLiteral(ZARNEL_SCREENSHOTS))
                           .filePath(name + QLatin1Char('-') + ScaleName() + QStringLiteral(".png"));
  const QPixmap shot = window != nullptr ? window->grab() : QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

// The shown text fits the label or the button: nothing clipped.
void ExpectTextFits(const QWidget* control) {
  const auto* label = qobject_cast<const QLabel*>(control);
  if (label == nullptr || !label->pixmap().isNull()) return;
  if (label->wordWrap()) {
    // Wrapped: all its lines within its height.
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
  } else {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(WithoutMnemonic(label->text())), label->width())
        << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().height(), label->height() + 2) << label->text().toStdString();
  }
  // A button as wide as its text and frame need; its lines of text (a
  // wrapped label) as tall as the button.
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
    EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    const int lines = static_cast<int>(button->text().count(QLatin1Char('\n'))) + 1;
    EXPECT_LE(lines * button->fontMetrics().height(), button->height() + 2) << button->text().toStdString();
  }
}

void ExpectReadable(const QLabel* link) {
  const QColor shown = link->palette().color(QPalette::Active, QPalette::WindowText);
  const QColor background = link->palette().color(QPalette::Active, QPalette::Window);
  EXPECT_GE(Contrast(shown, background), 4.5) << shown.name().toStdString() << " on "
                                               << background.name().toStdString();
}

// Every shown child of `window` inside it and inside the work area, except
// what scrolls inside a scroll area's viewport (reachable by scrolling);
// its labels' texts whole.
void ExpectWholeAndReachable(QWidget* window, const QRect& area) {
  const QList<QWidget*> children = window->findChildren<QWidget*>();
  ASSERT_FALSE(children.isEmpty());
  for (QWidget* child : children) {
    if (!child->isVisibleTo(window) || child->isWindow()) continue;
    bool scrolls = false;
    for (QWidget* up = child->parentWidget(); up != window && up != nullptr; up = up->parentWidget()) {
      const auto* host = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
      scrolls = scrolls || (host != nullptr && host->viewport() == up);
    }
    if (scrolls) continue;
    SCOPED_TRACE(QString(QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') +
                         child->objectName() + QLatin1Char(' ') + child->property("text").toString())
                     .toStdString());
    const QRect inWindow(child->mapTo(window, QPoint(0, 0)), child->size());
    EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.y() << " "
                                                   << inWindow.width() << "x" << inWindow.height();
    EXPECT_TRUE(area.contains(QRect(child->mapToGlobal(QPoint(0, 0)), child->size())));
    ExpectTextFits(child);
  }
}

// How many of `image`'s pixels within `region` are `colour` (give or take
// `slack` per channel, for antialiased edges), and the commonest other
// colour there: the background the colour is seen on.
struct SEEN_COLOUR {
  int pixels = 0;
  QColor background;
};
SEEN_COLOUR FindColour(const QImage& image, const QRect& region, const QColor& colour, int slack = 8) {
  SEEN_COLOUR seen;
  QHash<QRgb, int> others;
  const QRect inside = region & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) <= slack && std::abs(pixel.green() - colour.green()) <= slack &&
          std::abs(pixel.blue() - colour.blue()) <= slack)
        ++seen.pixels;
      else
        ++others[pixel.rgb()];
    }
  int most = 0;
  for (auto it = others.cbegin(); it != others.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      seen.background = QColor::fromRgb(it.key());
    }
  return seen;
}

// The contrasts measured, one line per colour, beside the screenshots in
// a file per screen and scale (this process's, begun afresh); those under
// `least` marked.
void RecordContrast(const QString& name, const QColor& colour, const SEEN_COLOUR& seen, double least) {
  const double contrast = Contrast(colour, seen.background);
  static bool begun = false;
  QFile file(QDir(QStringLiteral(ZARNEL_SCREENSHOTS)).filePath(QStringLiteral("contrast-%1.txt").arg(ScaleName())));
  const QIODevice::OpenMode mode = begun ? QIODevice::Append : QIODevice::Truncate;
  begun = true;
  if (file.open(QIODevice::WriteOnly | QIODevice::Text | mode))
    file.write(QStringLiteral("%1 %2 %3 on %4: %5:1 (%6 px)%7\n")
                   .arg(ScaleName(), name, colour.name(), seen.background.name())
                   .arg(contrast, 0, 'f', 2)
                   .arg(seen.pixels)
                   .arg(contrast < least ? QStringLiteral(" below %1:1").arg(least) : QString())
                   .toUtf8());
  testing::Test::RecordProperty(name.toStdString(), QString::number(contrast, 'f', 2).toStdString());
  std::printf("contrast %s %s: %.2f:1 on %s\n", qPrintable(ScaleName()), qPrintable(name), contrast,
              qPrintable(seen.background.name()));
}

// A client held open through the relay on `port`, so that the table has a
// row and its Close link.
class HeldClient {
 public:
  explicit HeldClient(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~HeldClient() { ::close(m_fd); }
  bool Connected() const { return m_connected; }

 private:
  int m_fd;
  bool m_connected = false;
};

class UiScale : public WindowTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (Dark()) m_palette.SetDark();
  }
  bool Dark() const { return GetParam(); }
  QString Theme() const { return Dark() ? QStringLiteral("dark") : QStringLiteral("light"); }
  static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  CMainDlg& Shown() {
    CMainDlg& dialog = Create();
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Once shown, the window is fitted again with its real frame.
    EXPECT_TRUE(WaitFor([&] { return WorkArea().contains(dialog.frameGeometry()); }))
        << dialog.frameGeometry().y() << "+" << dialog.frameGeometry().height();
    return dialog;
  }

  PaletteGuard m_palette;
};

TEST_P(UiScale, MainDialogOnScreenWithEveryControlReachable) {
  CMainDlg& dialog = Shown();
  const QScreen* screen = dialog.screen();
  // The screen as the program sees it: its device pixels, scaled (and
  // rounded to whole logical pixels).
  const QSize device = screen->geometry().size() * screen->devicePixelRatio();
  EXPECT_LE(std::abs(device.width() - ScreenSize().width()) + std::abs(device.height() - ScreenSize().height()), 4)
      << device.width() << "x" << device.height();
  Screenshot(QStringLiteral("main-") + Theme());

  QWidget* page = dialog.Page();
  QScrollArea* host = dialog.PageHost();
  QWidget* viewport = host->viewport();
  const QRect area = WorkArea();
  // The page with the window's frame around it; with no window manager
  // drawing one, a title bar as the style has it.
  QSize frame = dialog.frameGeometry().size() - dialog.geometry().size();
  if (frame.isNull()) frame = QSize(0, dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight));
  const bool fits = page->width() + frame.width() <= area.width() && page->height() + frame.height() <= area.height();
  SCOPED_TRACE(fits ? "fits" : "scrolls");
  // The status line under the page, whole, in the work area, in both cases.
  const QWidget* status = dialog.StatusLine();
  EXPECT_EQ(status->width(), dialog.width());
  EXPECT_EQ(status->geometry().bottom(), dialog.rect().bottom());
  EXPECT_EQ(status->y(), host->geometry().bottom() + 1);
  EXPECT_GE(status->height(), 2 * status->fontMetrics().height());
  EXPECT_TRUE(area.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
  if (fits) {
    // The dialog as drawn, with the status line under it: fixed, the page
    // at its corner, no scroll bars.
    EXPECT_EQ(dialog.size(), page->size() + QSize(0, status->height()));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(page->mapTo(&dialog, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_FALSE(host->verticalScrollBar()->isVisible() || host->horizontalScrollBar()->isVisible());
  } else {
    EXPECT_LT(dialog.minimumHeight(), dialog.maximumHeight());
    EXPECT_TRUE(host->verticalScrollBar()->isVisible());
  }
  EXPECT_TRUE(area.contains(QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size())));

  const QList<QWidget*> controls = page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_GT(controls.size(), 50);
  for (QWidget* control : controls) {
    SCOPED_TRACE(QString(control->objectName() + QLatin1Char(' ') + control->property("text").toString()).toStdString());
    host->ensureWidgetVisible(control, 0, 0);
    EXPECT_TRUE(viewport->rect().contains(QRect(control->mapTo(viewport, QPoint(0, 0)), control->size())));
    EXPECT_TRUE(area.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())));
    ExpectTextFits(control);
  }
  if (!fits) {
    EXPECT_GT(host->verticalScrollBar()->value(), 0);  // the bottom row needed scrolling
    Screenshot(QStringLiteral("main-scrolled-") + Theme(), &dialog);
  }

  ExpectReadable(dialog.Link().Window());
  // Every box of the program carries the icon, at every size.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Start"), QStringLiteral("A box"), QMessageBox::Ok,
                  &dialog);
  EXPECT_GE(box.windowIcon().availableSizes().size(), 8);
  EXPECT_TRUE(box.windowIcon().availableSizes().contains(QSize(256, 256)));
}

TEST_P(UiScale, AboutBoxOnScreenWithReadableLinks) {
  CMainDlg& dialog = Shown();
  CAboutDlg about(&dialog);
  ASSERT_TRUE(about.Create());
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_TRUE(WaitFor([&] { return WorkArea().contains(about.frameGeometry()); }));
  Screenshot(QStringLiteral("about-") + Theme());
  for (QWidget* control : about.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(about.rect().contains(control->geometry()));
    if (control != about.Control(IDC_APP_ICON)) ExpectTextFits(control);
  }
  for (const CBitmapHyperLink* link : {&about.WebLink(), &about.MailLink()}) ExpectReadable(link->Window());
  // The program's icon whole and sharp: the tray's own image for this
  // scale, not the 32-pixel bitmap with its key colour, nor one scaled up.
  const int side = about.Picture().Side();
  const ICON_DRAWN drawn =
      CompareDrawnIcon(&about, qobject_cast<QLabel*>(about.Control(IDC_APP_ICON)), ProgramIcon(), side);
  const int device = static_cast<int>(std::lround(side * about.devicePixelRatioF()));
  EXPECT_EQ(drawn.size, QSize(device, device));
  EXPECT_EQ(drawn.differ, 0);
  EXPECT_EQ(drawn.holes, 0);
  about.close();
}

// The run is in the language its locale names, as the program would be.
TEST(UiScaleLanguage, WindowsInTheLanguageOfTheLocale) {
  EXPECT_EQ(QLocale::languageToCode(QLocale::system().language()), Language());
  const bool translated =
      QCoreApplication::translate(RESOURCE_TEXT_CONTEXT, "&Start") != QLatin1String("&Start");
  EXPECT_EQ(translated, Language() != QLatin1String("en"));
}

// The colours the live view draws with, taken from the widgets that draw
// them: the graph's two lines, the table's Close link.
struct LIVE_VIEW_COLOURS {
  QColor in, out, link;
};
LIVE_VIEW_COLOURS ColoursOf(const CLiveView& view) {
  // Row 0 lies on Base; the link is the palette's, made readable there.
  const QPalette& palette = view.Table()->palette();
  return {view.Graph()->LineColour(CThroughputGraph::IN), view.Graph()->LineColour(CThroughputGraph::OUT),
          ReadableOn(palette.color(QPalette::Link), palette.color(QPalette::Base), TEXT_CONTRAST)};
}

TEST_P(UiScale, LiveViewInsideTheWorkAreaWithEveryPartReachable) {
  CMainDlg& dialog = Shown();
  // A real run with one pair held open, to a listener that never answers.
  BusyPort server;
  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  SetText(IDC_PORT_OUT, std::to_string(server.Port()).c_str());
  Click(IDC_START);
  // Listening once the first tick shows the pool.
  ASSERT_TRUE(WaitFor([&] { return Text(IDC_THREADS_IN_POOL).toInt() > 0; }));
  HeldClient client(static_cast<uint16_t>(Text(IDC_PORT_IN).toUInt()));
  ASSERT_TRUE(client.Connected());

  dialog.OnLiveView();
  CLiveView& view = *dialog.LiveView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QRect area = WorkArea();
  EXPECT_TRUE(WaitFor([&] { return area.contains(view.frameGeometry()); }))
      << view.frameGeometry().x() << "," << view.frameGeometry().y() << " " << view.frameGeometry().width() << "x"
      << view.frameGeometry().height() << " in " << area.width() << "x" << area.height();
  // Not over the whole work area: the main window stays in sight beside it.
  EXPECT_LT(qint64(view.frameGeometry().width()) * view.frameGeometry().height(),
            qint64(area.width()) * area.height());
  // Two directions of known traffic for the lines, the held pair for the link.
  for (int second = 0; second < 20; ++second)
    view.Graph()->AddSample(uint64_t(second % 5 + 2) * 100000, uint64_t(second % 3 + 1) * 150000);
  ASSERT_TRUE(WaitFor([&] { return view.Pairs()->rowCount() > 0; }));
  view.Graph()->repaint();  // on the screen before the screenshot
  ExpectWholeAndReachable(&view, area);
  QTableView* table = view.Table();
  // The Close link is reachable: scrolled to, it is wholly in view.
  const QModelIndex close = table->model()->index(0, CPairTableModel::COL_CLOSE);
  table->scrollTo(close);
  EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(close)));
  Screenshot(QStringLiteral("live-view-") + Theme());

  const QPixmap grabbed = view.grab();
  const QImage shot = grabbed.toImage();
  const qreal ratio = grabbed.devicePixelRatio();
  auto inShot = [&](const QRect& rect) {
    return QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toRect();
  };
  const LIVE_VIEW_COLOURS colours = ColoursOf(view);
  const QRect plot = inShot(QRect(view.Graph()->mapTo(&view, view.Graph()->PlotRect().topLeft()),
                                  view.Graph()->PlotRect().size()));
  const QRect cells = inShot(QRect(table->viewport()->mapTo(&view, QPoint(0, 0)), table->viewport()->size()));
  // The graph's background is what lies above its curves: the samples
  // stay below half the scale; the filled areas under them are the lines'
  // own colour made faint.
  const QRect above(plot.left(), plot.top(), plot.width(), plot.height() / 3);
  const struct {
    const char* name;
    QColor colour;
    QRect region;
    QRect ground;
    double least;
  } measured[] = {{"graph-in", colours.in, plot, above, LINE_CONTRAST},
                  {"graph-out", colours.out, plot, above, LINE_CONTRAST},
                  {"close-link", colours.link, cells, cells, TEXT_CONTRAST}};
  for (const auto& m : measured) {
    SCOPED_TRACE(m.name);
    SEEN_COLOUR seen = FindColour(shot, m.region, m.colour);
    seen.background = FindColour(shot, m.ground, m.colour).background;
    EXPECT_GT(seen.pixels, 10) << m.colour.name().toStdString() << " not drawn";
    EXPECT_GE(Contrast(m.colour, seen.background), m.least)
        << m.colour.name().toStdString() << " on " << seen.background.name().toStdString();
    RecordContrast(QString::fromLatin1(m.name) + QLatin1Char('-') + Theme(), m.colour, seen, m.least);
  }
}

TEST_P(UiScale, SettingsBoxInsideTheWorkAreaWithNothingClipped) {
  CMainDlg& dialog = Shown();
  dialog.OnMoreSettings();
  auto* box = dialog.findChild<CMoreSettingsDlg*>();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  const QRect area = WorkArea();
  EXPECT_TRUE(WaitFor([&] { return area.contains(box->frameGeometry()); }));
  Screenshot(QStringLiteral("settings-") + Theme());
  ExpectWholeAndReachable(box, area);
  box->reject();
}

INSTANTIATE_TEST_SUITE_P(Palettes, UiScale, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
