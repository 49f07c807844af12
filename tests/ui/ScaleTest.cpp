// The windows on a 1600 x 1000 screen at the scale factor the environment
// gives (QT_SCALE_FACTOR), light and dark: the window and its frame on the
// screen, every control visible or reachable by scrolling, no text clipped,
// links readable. At 2x the main dialog once had its title bar and bottom
// row off the screen, with no way to reach them. A screenshot of the whole
// screen for each case lands in the build directory.
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "AboutDlg.h"
#include "DialogBuilder.h"
#include "IconPixels.h"
#include "Palettes.h"
#include "ProgramIcon.h"
#include "StatusLine.h"
#include "WindowFixture.h"

namespace {

// The language the run is in, as its locale names it: "en" unless set.
QString Language() { return qEnvironmentVariable("ZARNEL_TEST_LANGUAGE", QStringLiteral("en")); }

QString ScaleName() {
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  const QString language = Language() == QLatin1String("en") ? QString() : QLatin1Char('-') + Language();
  return QString::fromLatin1(factor.isEmpty() ? QByteArray("1") : factor) + QLatin1Char('x') + language;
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
  if (const auto* label = qobject_cast<const QLabel*>(control); label != nullptr && label->pixmap().isNull()) {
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
  // The screen as the program sees it: 1600 x 1000 device pixels, scaled
  // (and rounded to whole logical pixels).
  const QSize device = screen->geometry().size() * screen->devicePixelRatio();
  EXPECT_LE(std::abs(device.width() - 1600) + std::abs(device.height() - 1000), 4)
      << device.width() << "x" << device.height();
  Screenshot(QStringLiteral("main-") + Theme());

  QWidget* page = dialog.Page();
  QScrollArea* host = dialog.PageHost();
  QWidget* viewport = host->viewport();
  const QRect area = WorkArea();
  const bool fits = page->width() <= area.width() && page->height() <= area.height();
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

INSTANTIATE_TEST_SUITE_P(Palettes, UiScale, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
