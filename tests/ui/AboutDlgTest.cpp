// The About box and its link and picture controls, on the offscreen
// platform. A desktop handler installed for the links' schemes stands for
// a desktop that opens them; without one, opening fails.
#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QPushButton>
#include <QUrl>

#include "AboutDlg.h"
#include "AboutTexts.h"
#include "IconPixels.h"
#include "ProgramIcon.h"
#include "TransStatic.h"
#include "Palettes.h"
#include "WindowFixture.h"

namespace {

// Q_OBJECT in a .cpp file needs the generated .moc included at the end of the file; without that
// include the slot would not link.
class UrlHandler : public QObject {
  Q_OBJECT

 public:
  // In the order of the calls, so last() is the most recent target and size() counts repeated
  // opens too.
  QList<QUrl> opened;

 public slots:
  // Called by name through the string given to setUrlHandler, so renaming it compiles but breaks
  // the connection.
  void Open(const QUrl& url) { opened << url; }
};

// Installs the handler for the links' schemes while it lives.
class DesktopHandler {
 public:
  // Both schemes go to one handler, so web and mail links end up in the same list.
  DesktopHandler() {
    for (const char* scheme : {"https", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromUtf8(scheme), &m_handler, "Open");
  }
  // The registration belongs to the whole process, not to this object. It is taken back before
  // m_handler is destroyed, and so that later rows without a handler see opening fail.
  ~DesktopHandler() {
    for (const char* scheme : {"https", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromUtf8(scheme));
  }
  const QList<QUrl>& Opened() const { return m_handler.opened; }

 private:
  UrlHandler m_handler;
};

// Holds one box at a time. Tests that need a local parent or a modal run create their own
// CAboutDlg instead.
class UiAbout : public testing::Test {
 protected:
  // Replaces the box of an earlier call, so references and link pointers taken from that one
  // dangle afterwards. It returns a value, which rules out ASSERT macros here; a failed Create is
  // reported and the test goes on.
  CAboutDlg& Open(QWidget* parent = nullptr) {
    m_about = std::make_unique<CAboutDlg>(parent);
    EXPECT_TRUE(m_about->Create());
    return *m_about;
  }
  // Null when the control is absent or is not a QLabel, so callers check it before use.
  QLabel* Label(int id) const { return qobject_cast<QLabel*>(m_about->Control(id)); }

  std::unique_ptr<CAboutDlg> m_about;
};

TEST_F(UiAbout, TextsTitleFontAndLayout) {
  CAboutDlg& about = Open();
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  const struct {
    int id;
    const char* text;
  } rows[] = {{IDC_ABOUT_TITLE, "Zarnel v1.6b"},
              {IDC_LINK, ZARNEL_WEB_LABEL},
              {IDC_MAIL_LINK, ZARNEL_MAIL_LABEL}};
  for (const auto& row : rows) {
    ASSERT_NE(Label(row.id), nullptr) << row.id;
    EXPECT_EQ(Label(row.id)->text(), QString::fromUtf8(row.text)) << row.id;
  }
  // The notice and the invitation to write are looked up by their text among all labels, not by a
  // control number.
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral(ZARNEL_NOTICE)));
  EXPECT_TRUE(texts.contains(QStringLiteral("Please feel free to send your comments and suggestions to")));
  auto* ok = qobject_cast<QPushButton*>(about.Control(IDOK));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  EXPECT_TRUE(ok->isDefault());

  // The title is measured against the box's own font: with a 10 point dialog font it must be 14
  // points.
  const QFont title = Label(IDC_ABOUT_TITLE)->font();
  EXPECT_TRUE(title.bold());
  EXPECT_EQ(title.weight(), QFont::Bold);
  // Scaled from the user's font, not fixed in pixels.
  EXPECT_DOUBLE_EQ(title.pointSizeF(), 1.4 * about.font().pointSizeF());

  // Nothing clips or overlaps; everything but OK sits in the frame.
  const QGroupBox* frame = about.findChild<QGroupBox*>();
  ASSERT_NE(frame, nullptr);
  // Direct children share the box's coordinates, so their geometries can be compared with each
  // other and with the frame's. The frame is taken out of the list because the controls inside it
  // overlap it by design.
  QList<QWidget*> controls = about.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  controls.removeAll(const_cast<QGroupBox*>(frame));
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(about.rect().contains(control->geometry()));
    if (control != ok) {
      EXPECT_TRUE(frame->geometry().contains(control->geometry()));
    }
    // The label named 1003 is exempt from the text fit only; its place in the box and the overlap
    // check still apply to it.
    if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->objectName() != QStringLiteral("1003")) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
      EXPECT_LE(label->fontMetrics().height(), label->height());
    }
    // Each pair is met twice, once from either side, so a single overlap is reported twice.
    for (QWidget* other : controls) {
      if (other != control) {
        EXPECT_FALSE(control->geometry().intersects(other->geometry())) << other->objectName().toStdString();
      }
    }
  }
  EXPECT_GE(about.Control(IDC_APP_ICON)->width(), 32);
  EXPECT_GE(about.Control(IDC_APP_ICON)->height(), 32);
}

// The two links of the box and the one of the main dialog look alike, in
// the palette's link colours, readable on its background: links were pure
// blue whatever the theme, unreadable on a dark one.
TEST_F(UiAbout, LinksUnderlinedInThePalettesColoursWithHandAndTargetTip) {
  // The flag says whether the theme's link colour must survive. By the WCAG formula pure blue on
  // 2b2b2b has a contrast of about 1.6 and 7fbfff on white about 1.9, both below the 4.5 asked for
  // further down, so those two rows expect another colour.
  const struct {
    const char* name;
    QColor window, link, visited;
    bool readable;  // the palette's own colours are kept
  } palettes[] = {
      {"light", QColor(0xef, 0xef, 0xef), QColor(0, 0, 255), QColor(0x80, 0, 0x80), true},
      {"dark, own link colours", QColor(0x2b, 0x2b, 0x2b), QColor(0x8a, 0xb4, 0xf8),
       QColor(0xc5, 0x8a, 0xf9), true},
      {"dark, default link colours", QColor(0x2b, 0x2b, 0x2b), QColor(0, 0, 255), QColor(0x80, 0, 0x80),
       false},
      {"light, pale link colours", QColor(0xff, 0xff, 0xff), QColor(0x7f, 0xbf, 0xff),
       QColor(0xd0, 0xa0, 0xd0), false},
  };
  PaletteGuard palette;
  for (const auto& theme : palettes) {
    SCOPED_TRACE(theme.name);
    // The text colour follows the window: 2b2b2b has a luminance of about 0.02 and gets white,
    // efefef about 0.86 and gets black. The palette is set before either window is created.
    palette.Set(theme.window, Luminance(theme.window) < 0.18 ? Qt::white : Qt::black, theme.link,
                theme.visited);
    // Declared before the dialog and so destroyed after it: the folder is there for the dialog's
    // whole life.
    TempDir dir;
    CMainDlg dialog(QString::fromStdString(dir.Path()));
    ASSERT_TRUE(dialog.Create());
    CAboutDlg& about = Open();
    // Target and label are separate expectations. The box's web link carries a referer query that
    // the main dialog's link to the same page does not, though both show the same label.
    const struct {
      const CBitmapHyperLink* link;
      const char* target;
      const char* label;
    } rows[] = {
        {&about.WebLink(), ZARNEL_WEB_PAGE "?referer=Zarnel.exe", ZARNEL_WEB_LABEL},
        {&about.MailLink(), "mailto:" ZARNEL_MAIL_LABEL, ZARNEL_MAIL_LABEL},
        {&dialog.Link(), ZARNEL_WEB_PAGE, ZARNEL_WEB_LABEL},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.label);
      QLabel* label = row.link->Window();
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(row.link->HyperLink(), QString::fromUtf8(row.target));
      EXPECT_EQ(label->text(), QString::fromUtf8(row.label));
      EXPECT_EQ(label->toolTip(), QString::fromUtf8(row.target));
      EXPECT_TRUE(label->font().underline());
      EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
      // Active and inactive must agree, so the link does not change colour when its window loses
      // the focus; the disabled colour must differ.
      const QColor shown = label->palette().color(QPalette::Active, QPalette::WindowText);
      EXPECT_EQ(label->palette().color(QPalette::Inactive, QPalette::WindowText), shown);
      EXPECT_NE(label->palette().color(QPalette::Disabled, QPalette::WindowText), shown);
      // Compares two truth values, so it works both ways: a readable theme colour must be kept
      // exactly, and an unreadable one must have been changed.
      EXPECT_EQ(shown == theme.link, theme.readable) << shown.name().toStdString();
      // Measured against the label's own palette, the background it is drawn with, not the table's
      // window colour.
      EXPECT_GE(Contrast(shown, label->palette().color(QPalette::Window)), 4.5) << shown.name().toStdString();
      // Made readable, it is still the theme's hue.
      EXPECT_EQ(shown.hue(), theme.link.hue());
      EXPECT_TRUE(label->focusPolicy() & Qt::TabFocus);
      EXPECT_FALSE(row.link->IsVisited());
    }
    // The box goes before the next row changes the palette, so each row tests windows created
    // under its own colours.
    m_about.reset();
  }
}

// A theme switched while the windows are open: the links follow it.
TEST_F(UiAbout, LinksFollowAChangeOfPalette) {
  PaletteGuard palette;
  // This blue has a contrast of about 11 on white, so it is shown unchanged and the check before
  // the switch can ask for the exact colour.
  palette.Set(Qt::white, Qt::black, QColor(0, 0, 0xcc), QColor(0x80, 0, 0x80));
  TempDir dir;
  CMainDlg dialog(QString::fromStdString(dir.Path()));
  ASSERT_TRUE(dialog.Create());
  CAboutDlg& about = Open();
  // The same link objects are read before and after the switch; nothing is created again in
  // between.
  const CBitmapHyperLink* links[] = {&about.WebLink(), &about.MailLink(), &dialog.Link()};
  auto shown = [](const CBitmapHyperLink* link) {
    return link->Window()->palette().color(QPalette::Active, QPalette::WindowText);
  };
  for (const CBitmapHyperLink* link : links) EXPECT_EQ(shown(link), QColor(0, 0, 0xcc));
  palette.SetDark();
  // The windows take the new palette from the event loop.
  EXPECT_TRUE(WaitFor([&] {
    // Waits for the parent windows, not for the links. A link that failed to follow therefore
    // shows up in the checks below and not as a timeout here.
    for (const CBitmapHyperLink* link : links)
      if (link->Window()->parentWidget()->palette().color(QPalette::Window) != QColor(0x2b, 0x2b, 0x2b))
        return false;
    return true;
  }));
  for (const CBitmapHyperLink* link : links) {
    SCOPED_TRACE(link->Window()->text().toStdString());
    const QColor background = link->Window()->parentWidget()->palette().color(QPalette::Window);
    EXPECT_EQ(background, QColor(0x2b, 0x2b, 0x2b));
    EXPECT_GE(Contrast(shown(link), background), 4.5)
        << shown(link).name().toStdString();
    // Only the hue is compared, since the shade may have been changed for contrast. Both this blue
    // and any lighter tint of it have hue 240.
    EXPECT_EQ(shown(link).hue(), QColor(0, 0, 255).hue());
  }
}

// The link is visited only when the desktop opened its target.
TEST_F(UiAbout, VisitedOnlyAfterASuccessfulOpen) {
  enum HOW { CLICK, ENTER, SPACE };
  // Every way of activating a link is run with and without a handler, so a link marked as visited
  // merely for being clicked fails the last three rows.
  const struct {
    HOW how;
    bool handler;
  } rows[] = {{CLICK, true}, {ENTER, true}, {SPACE, true}, {CLICK, false}, {ENTER, false}, {SPACE, false}};
  // Colours readable as they are, so shown unchanged.
  const QColor LINK(0, 0, 0xcc), VISITED(0x80, 0, 0x80);
  PaletteGuard palette;
  palette.Set(Qt::white, Qt::black, LINK, VISITED);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.how << (row.handler ? " with handler" : " without"));
    // Lives for one row, so its list starts empty each time. A null pointer leaves the schemes
    // without a test handler.
    std::unique_ptr<DesktopHandler> desktop(row.handler ? new DesktopHandler : nullptr);
    // A new box for each row, because a link visited in one row would spoil the next.
    CAboutDlg& about = Open();
    about.show();
    // The simulated clicks and keys need a window that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    for (const CBitmapHyperLink* link : {&about.WebLink(), &about.MailLink()}) {
      QLabel* label = link->Window();
      // Three pixels from the left edge lies on the text; a click beside the text must open
      // nothing, as the next test shows.
      const QPoint onText(3, label->height() / 2);
      // The keys should meet the link as they would after tabbing to it.
      label->setFocus();
      if (row.how == CLICK) QTest::mouseClick(label, Qt::LeftButton, {}, onText);
      if (row.how == ENTER) QTest::keyClick(label, Qt::Key_Return);
      if (row.how == SPACE) QTest::keyClick(label, Qt::Key_Space);
      EXPECT_EQ(link->IsVisited(), row.handler);
      EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
                row.handler ? VISITED : LINK);
      if (desktop != nullptr) {
        // Asserted first, because last() must not be called on an empty list.
        ASSERT_FALSE(desktop->Opened().isEmpty());
        EXPECT_EQ(desktop->Opened().last(), QUrl(link->HyperLink()));
      }
    }
    // Enter on a link opens it and does not end the box.
    EXPECT_TRUE(about.isVisible());
    if (desktop != nullptr) {
      // One for each of the two links: a click or key that opened its target twice would give
      // more.
      EXPECT_EQ(desktop->Opened().size(), 2);
    }
  }
}

TEST_F(UiAbout, ClickOutsideTheTextOrWithAnotherButtonOpensNothing) {
  // Installed although nothing should open: without it an unwanted attempt would fail unseen and
  // leave the list empty anyway.
  DesktopHandler desktop;
  CAboutDlg& about = Open();
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  QLabel* label = about.WebLink().Window();
  const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
  // The clicks at textWidth + 3 have to land inside the label but beside its text. In a label no
  // wider than the text they would miss it and prove nothing.
  ASSERT_LT(textWidth + 4, label->width());
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(textWidth + 3, label->height() / 2));
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(3, label->height() / 2));
  // Pressed on the text but released away from it.
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, label->height() / 2));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(textWidth + 3, label->height() / 2));
  EXPECT_TRUE(desktop.Opened().isEmpty());
  EXPECT_FALSE(about.WebLink().IsVisited());
}

// What the box draws where its picture is.
QImage PictureArea(QWidget* host, const QLabel* picture, const QSize& size) {
  // The host is grabbed, not the label, so transparent pixels come out in the host's background
  // colour. RGB32 gives every pixel full alpha, which lets them be compared as plain QRgb values.
  const QImage shot = host->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Widget coordinates are used as pixel positions in the grab, which holds at a device pixel
  // ratio of 1.
  return shot.copy(QRect(picture->mapTo(host, QPoint(0, 0)), size));
}

// The program's icon, whole (the bitmap's key colour in its middle once
// showed the box through), from the tray's icon set at the box's scale.
TEST_F(UiAbout, PictureIsTheProgramIconWhole) {
  CAboutDlg& about = Open();
  auto* label = qobject_cast<QLabel*>(about.Control(IDC_APP_ICON));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(about.Picture().Side(), 32);
  // Compares what is drawn in the box with the program icon at that side length, so it covers the
  // painting and not only the pixmap held by the control.
  const ICON_DRAWN drawn = CompareDrawnIcon(&about, label, ProgramIcon(), about.Picture().Side());
  EXPECT_EQ(drawn.size, QSize(32, 32));
  EXPECT_EQ(drawn.differ, 0);
  EXPECT_EQ(drawn.holes, 0);
  // The tray's own 32-pixel image, not one scaled from another size.
  EXPECT_EQ(about.Picture().Pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            QImage(QStringLiteral(":/zarnel/icon128-32.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
  // A control too small for 32 pixels gets the icon whole at its size.
  label->resize(20, 24);
  // The side follows the smaller dimension: a control of 20 by 24 gives 20, so the icon stays
  // square and uncut.
  EXPECT_EQ(about.Picture().Side(), 20);
  EXPECT_EQ(CompareDrawnIcon(&about, label, ProgramIcon(), 20).differ, 0);
}

// Every pixel of the top-left pixel's colour becomes transparent, wherever
// it is; every other pixel keeps its colour.
TEST_F(UiAbout, TransparencyFollowsTheTopLeftColourEverywhere) {
  // The last one differs from magenta by a single step of red, which makes the match exact: a
  // tolerance of even 1 would turn it transparent.
  const QRgb magenta = qRgb(255, 0, 255), white = qRgb(255, 255, 255), red = qRgb(200, 0, 0),
             almost = qRgb(254, 0, 255);
  const struct {
    const char* name;
    QRgb corner;
    QRgb body;
    QRgb inner;  // a pixel inside, enclosed by body pixels
  } rows[] = {
      {"inner pixel of the corner colour", magenta, red, magenta},
      {"white corner, white inside", white, red, white},
      {"nearly the corner colour stays", magenta, red, almost},
      {"one colour throughout", red, red, red},
  };
  // A colour found in none of the rows, so a pixel that shows it can only be the host seen through
  // the picture.
  const QColor background(10, 120, 30);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(row.body);
    // The corner colour fills the top row and the left column. The pixel at 4,4 does not touch
    // them, so a fill spreading from the corner would miss it.
    for (int i = 0; i < 8; ++i) {
      image.setPixel(i, 0, row.corner);
      image.setPixel(0, i, row.corner);
    }
    image.setPixel(4, 4, row.inner);
    // Declared before the picture, which is therefore destroyed first, while the label that the
    // host owns still exists.
    QWidget host;
    host.resize(40, 40);
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    // The text is there to be hidden: the check beside the bitmap would find it if the label still
    // drew it.
    auto* label = new QLabel(QStringLiteral("App Icon"), &host);
    // Larger than the 8 by 8 image, which leaves an area beside the bitmap to look at.
    label->setGeometry(5, 5, 30, 30);
    CTransStatic picture;
    ASSERT_TRUE(picture.SubclassWindow(label));
    ASSERT_TRUE(picture.SetBitmap(image));
    const QImage shown = PictureArea(&host, label, image.size());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The expectation comes from the source image itself. In the row with one colour
        // throughout it is true for all 64 pixels.
        const bool transparent = image.pixel(x, y) == row.corner;
        EXPECT_EQ(shown.pixel(x, y), transparent ? background.rgb() : image.pixel(x, y)) << x << "," << y;
        // The stored bitmap is checked besides the drawing, so transparency has to be in its alpha
        // channel and not merely painted over.
        EXPECT_EQ(picture.Bitmap().toImage().pixelColor(x, y).alpha() == 0, transparent) << x << "," << y;
      }
    // Beside the bitmap the label draws nothing, not even its own text.
    EXPECT_EQ(host.grab().toImage().pixel(5 + 20, 5 + 20), background.rgb());
  }
  // No label is attached to this one; the number 999 must be refused with false.
  CTransStatic missing;
  EXPECT_FALSE(missing.SetBitmap(999));
}

TEST_F(UiAbout, CentredOverItsParent) {
  QWidget parent;
  parent.setGeometry(150, 100, 600, 400);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  // A local box instead of Open(): it is destroyed before its parent. One held by the fixture
  // would be deleted by the parent at the end of the test and then again by m_about.
  CAboutDlg about(&parent);
  ASSERT_TRUE(about.Create());
  // The centres are whole pixels, so odd sizes round. The sum over both axes may be 2, one pixel
  // for each.
  const QPoint offset = about.geometry().center() - parent.geometry().center();
  EXPECT_LE(offset.manhattanLength(), 2);
}

// OK ends the box with 1; Esc and the close box with 2.
TEST_F(UiAbout, OkEscAndCloseBoxEndTheBox) {
  enum HOW { OK_CLICK, ENTER_KEY, ESC_KEY, CLOSE_BOX };
  const struct {
    HOW how;
    int result;
  } rows[] = {{OK_CLICK, IDOK}, {ENTER_KEY, IDOK}, {ESC_KEY, IDCANCEL}, {CLOSE_BOX, IDCANCEL}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    CAboutDlg about;
    // DoModal blocks, so the input is queued beforehand and runs inside the box's own event loop.
    QTimer::singleShot(0, &about, [&] {
      if (row.how == OK_CLICK) QTest::mouseClick(about.Control(IDOK), Qt::LeftButton);
      if (row.how == ENTER_KEY) QTest::keyClick(&about, Qt::Key_Return);
      if (row.how == ESC_KEY) QTest::keyClick(&about, Qt::Key_Escape);
      if (row.how == CLOSE_BOX) about.close();
    });
    // Ends a box that ignored the input, so the row fails with -1 instead of hanging. The timer is
    // tied to the box and goes with it when the row is over.
    QTimer::singleShot(3000, &about, [&] { about.done(-1); });
    EXPECT_EQ(about.DoModal(), row.result);
  }
}

using UiMainDlgAbout = WindowTest;

TEST_F(UiMainDlgAbout, AboutButtonShowsTheBoxOverTheDialog) {
  CMainDlg& dialog = Create();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The starting values are the failing ones: if no box appears, the lambda returns early and the
  // checks after the click fail.
  QString caption;
  QWidget* parent = nullptr;
  bool modal = false;
  // Queued before the click, which returns only when the box has ended. The box's properties are
  // noted here because it can no longer be asked afterwards.
  QTimer::singleShot(0, &dialog, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    caption = box->windowTitle();
    parent = box->parentWidget();
    modal = box->isModal() && dynamic_cast<CAboutDlg*>(box) != nullptr;
    QTest::keyClick(box, Qt::Key_Escape);
  });
  // If Escape did not end the box, this closes it so that the click returns.
  QTimer::singleShot(3000, &dialog, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  Click(ID_APP_ABOUT);
  EXPECT_TRUE(modal);
  EXPECT_EQ(caption, QStringLiteral("About"));
  EXPECT_EQ(parent, &dialog);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

#include "AboutDlgTest.moc"
