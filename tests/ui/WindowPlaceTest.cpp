// Where the windows go and what they remember: a remembered rectangle is
// kept only while it lies on a screen there is now, a state file that is
// corrupt, empty or of the wrong types leaves the defaults, the live view
// opens inside its screen's work area, and both windows come back where
// they were after a restart.
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "LiveView.h"
#include "WindowFixture.h"
#include "WindowGeometry.h"
#include "WindowPlace.h"
#include "WindowState.h"

namespace {

// The two screens touch: the first covers x 0 to 1599, the second starts at 1600.
const QRect SCREEN(0, 0, 1600, 1000);
const QRect RIGHT_SCREEN(1600, 0, 1920, 1080);

struct KeptCase {
  const char* name;
  QRect saved;
  QList<QRect> areas;
  QRect kept;  // null: dropped
};

TEST(WindowGeometry, RememberedRectangleKeptOnlyOnAScreenThereIs) {
  // A rectangle mostly on a screen is moved inside it: 1000 + 800 ends 200 past 1600, so x becomes
  // 800 and the size stays. At x 1300 only 300 of 800 show, and it is dropped. Of the one across
  // two screens, 100 columns lie left and 300 right, so it goes to the right one. A larger one is
  // cut to the screen's size.
  const KeptCase cases[] = {
      {"inside", {100, 100, 800, 600}, {SCREEN}, {100, 100, 800, 600}},
      {"a little off the right edge", {1000, 100, 800, 600}, {SCREEN}, {800, 100, 800, 600}},
      {"above the top", {100, -50, 800, 600}, {SCREEN}, {100, 0, 800, 600}},
      {"a screen that is gone", {5000, 100, 800, 600}, {SCREEN}, {}},
      {"mostly off", {1300, 100, 800, 600}, {SCREEN}, {}},
      {"mostly off below", {100, 800, 800, 600}, {SCREEN}, {}},
      {"larger than the screen", {0, 0, 2000, 1200}, {SCREEN}, {0, 0, 1600, 1000}},
      {"across two, mostly on the right", {1500, 100, 400, 300}, {SCREEN, RIGHT_SCREEN}, {1600, 100, 400, 300}},
      {"on the right screen, which is gone", {2000, 100, 400, 300}, {SCREEN}, {}},
      {"invalid", {100, 100, -5, 300}, {SCREEN}, {}},
      {"no screens", {100, 100, 800, 600}, {}, {}},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeptOnScreens(c.saved, c.areas), c.kept);
  }
}

TEST(WindowGeometry, OnlyAValidRectangleIsRead) {
  EXPECT_EQ(RectFrom(QRect(1, 2, 30, 40)), QRect(1, 2, 30, 40));
  // QSettings decodes "@Rect(...)" while it reads a file, so a variant that still holds this text
  // is a plain string and is refused, as is a real rectangle of width 0.
  for (const QVariant& value :
       {QVariant(), QVariant(QStringLiteral("@Rect(1 2 30 40)")), QVariant(42), QVariant(QByteArray("\x01\x02")),
        QVariant(QRect(1, 2, 0, 40)), QVariant(QPoint(1, 2))})
    EXPECT_TRUE(RectFrom(value).isNull()) << value.toString().toStdString();
}

// At 2x on 1600 x 1000 the work area is 800 x 500 logical pixels, at 1.5x
// on 1920 x 1080 1280 x 720: the first rectangle stays inside it even where
// the window asks for more.
TEST(WindowGeometry, FirstRectangleInsideTheWorkArea) {
  // Expected is two thirds of the area, raised to the least size but never past the area: 800 x
  // 500 gives 533 x 333. With a least size of 900 x 400 the width is held at 800 and the height
  // rises from 333 to 400.
  const struct {
    QRect area;
    QSize least;
    QSize expected;
  } cases[] = {
      {{0, 0, 800, 500}, {300, 200}, {533, 333}},
      {{0, 0, 800, 500}, {900, 400}, {800, 400}},
      {{0, 0, 1280, 720}, {300, 200}, {853, 480}},
      {{1600, 24, 1920, 1056}, {300, 200}, {1280, 704}},
      {{0, 0, 1600, 1000}, {1200, 900}, {1200, 900}},
  };
  for (const auto& c : cases) {
    const QRect rect = FirstRect(c.area, c.least);
    SCOPED_TRACE(c.area.width());
    EXPECT_EQ(rect.size(), c.expected);
    EXPECT_TRUE(c.area.contains(rect));
    // Odd leftovers, such as 800 - 533 = 267, cannot be halved evenly, so the centres may differ
    // by a pixel each way.
    const QPoint off = rect.center() - c.area.center();
    EXPECT_LE(off.manhattanLength(), 2);
  }
}

// A window of its own with a splitter, kept under "Test/Geometry".
class KeptWindow {
 public:
  // The splitter is owned by the window as its parent and holds three empty panes, so its sizes()
  // has three entries.
  explicit KeptWindow(CWindowState* state) : m_splitter(new QSplitter(Qt::Vertical, &m_window)) {
    auto* layout = new QVBoxLayout(&m_window);
    layout->addWidget(m_splitter);
    for (int i = 0; i < 3; ++i) m_splitter->addWidget(new QWidget);
    m_place = std::make_unique<CWindowPlace>(&m_window, state, QStringLiteral("Test/Geometry"),
                                             CWindowPlace::Keep::POSITION_AND_SIZE);
    m_place->AddSplitter(m_splitter, QStringLiteral("Test/Splitter"));
  }
  // The order matters: the window is built before the splitter that needs it as parent, and
  // m_place, declared last, is destroyed while both still exist.
  QWidget m_window;
  QSplitter* m_splitter;
  std::unique_ptr<CWindowPlace> m_place;
};

class WindowPlaceTest : public WindowTest {
 protected:
  // Found from the ini path by CWindowState itself, so the tests write and read the same file as
  // the state object. They write it before they build the state that is to read it.
  QString StateFile() const { return CWindowState::FileFor(QString::fromStdString(IniPath())); }
  void WriteState(const std::string& text) const { WriteFile(StateFile().toStdString(), text); }
  static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowPlaceTest, PlaceAndSharesComeBackAfterTheWindowHid) {
  const QRect placed(Area().topLeft() + QPoint(40, 30), QSize(320, 240));
  QList<int> shares;
  {
    CWindowState state(QString::fromStdString(IniPath()));
    KeptWindow kept(&state);
    kept.m_window.setGeometry(placed);
    kept.m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.m_window));
    // Set again because the window system may have moved or resized the window while showing it.
    kept.m_window.setGeometry(placed);
    kept.m_splitter->setSizes({50, 100, 60});
    // Read back rather than taken from the list above: a splitter fits the wanted sizes to the
    // height it has, so the numbers may differ from 50, 100 and 60.
    shares = kept.m_splitter->sizes();
    // Save is not called here; hiding the window is what has to store its place and shares.
    kept.m_window.hide();
  }
  CWindowState state(QString::fromStdString(IniPath()));
  // A new state and a new window stand for the restarted program. Both restores come before show,
  // as the window is to appear in its old place.
  KeptWindow again(&state);
  EXPECT_TRUE(again.m_place->Restore());
  EXPECT_TRUE(again.m_place->RestoreSplitter());
  again.m_window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again.m_window));
  EXPECT_EQ(again.m_window.geometry(), placed);
  EXPECT_EQ(again.m_splitter->sizes(), shares);
}

TEST_F(WindowPlaceTest, NeverShownWindowLeavesTheRememberedPlace) {
  WriteState("[Test]\nGeometry=@Rect(10 20 300 200)\n");
  {
    CWindowState state(QString::fromStdString(IniPath()));
    KeptWindow kept(&state);
    kept.m_window.move(500, 400);
    // Even a direct Save must not replace the stored rectangle with 500, 400, as this window was
    // never on the screen.
    kept.m_place->Save();
  }
  CWindowState state(QString::fromStdString(IniPath()));
  EXPECT_EQ(RectFrom(state.Value(QStringLiteral("Test/Geometry"))), QRect(10, 20, 300, 200));
}

// Whatever the file holds, a bad value leaves the window as it was built,
// and the file takes the window's place the next time it hides.
TEST_F(WindowPlaceTest, BadStateLeavesTheDefaults) {
  // The second text starts with a NUL byte, so its length of 20 is given; without it the string
  // would end up empty and repeat the first case. The later texts are well-formed ini files whose
  // values have the wrong type, size or place.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not an ini file", std::string("\x00\xff\xfe garbage \x01\n[[[\n=\n", 20)},
      {"text for a rectangle", "[Test]\nGeometry=left of centre\nSplitter=thirds\n"},
      {"a number", "[Test]\nGeometry=42\nSplitter=7\n"},
      {"a rectangle of no size", "[Test]\nGeometry=@Rect(10 10 0 0)\n"},
      {"a screen that is gone", "[Test]\nGeometry=@Rect(5000 100 400 300)\n"},
      {"shares that are not a splitter's", "[Test]\nSplitter=@ByteArray(\\xff\\0\\0\\0\\x1\\0)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteState(c.text);
    CWindowState state(QString::fromStdString(IniPath()));
    KeptWindow kept(&state);
    // An unusual place and size, so that a restore that changed anything would show in the
    // comparisons below.
    kept.m_window.setGeometry(QRect(Area().topLeft() + QPoint(7, 9), QSize(210, 150)));
    kept.m_splitter->setSizes({10, 20, 30});
    const QList<int> shares = kept.m_splitter->sizes();
    EXPECT_FALSE(kept.m_place->Restore());
    EXPECT_FALSE(kept.m_place->RestoreSplitter());
    EXPECT_EQ(kept.m_window.geometry(), QRect(Area().topLeft() + QPoint(7, 9), QSize(210, 150)));
    EXPECT_EQ(kept.m_splitter->sizes(), shares);
    // And the place is kept again from then on.
    kept.m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.m_window));
    const QRect shown = kept.m_window.geometry();
    kept.m_window.hide();
    // Read through a second state while the first and its window still exist, so the hiding itself
    // must have stored the rectangle, not a destructor.
    EXPECT_EQ(RectFrom(CWindowState(QString::fromStdString(IniPath())).Value(QStringLiteral("Test/Geometry"))),
              shown);
  }
}

TEST_F(WindowPlaceTest, NoStateRemembersNothing) {
  // A null state is allowed: showing, hiding and both restores have to work without one.
  KeptWindow kept(nullptr);
  kept.m_window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.m_window));
  kept.m_window.hide();
  EXPECT_FALSE(kept.m_place->Restore());
  EXPECT_FALSE(kept.m_place->RestoreSplitter());
}

class LiveViewPlaceTest : public WindowPlaceTest {
 protected:
  // Needs a dialog from Create. The view is opened by the dialog's own handler, so it takes the
  // same path as in the program.
  CLiveView& ShownLiveView() {
    m_dialog->OnLiveView();
    CLiveView& view = *m_dialog->LiveView();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    return view;
  }
};

// It once opened at 1000 x 720 on any screen.
TEST_F(LiveViewPlaceTest, FirstOpensInsideTheWorkAreaWithEveryPartShown) {
  Create();
  CLiveView& view = ShownLiveView();
  const QRect area = m_dialog->screen()->availableGeometry();
  // The frame is compared, not just the contents, so title bar and borders must fit as well.
  EXPECT_TRUE(area.contains(view.frameGeometry()))
      << view.frameGeometry().width() << "x" << view.frameGeometry().height();
  EXPECT_LT(view.width(), area.width());
  const QList<int> shares = view.findChild<QSplitter*>()->sizes();
  ASSERT_EQ(shares.size(), 3);
  // No part may be squeezed away: in a view 600 high each of the three gets more than 100.
  for (int share : shares) EXPECT_GT(share, view.height() / 6);
}

TEST_F(LiveViewPlaceTest, BothWindowsComeBackAfterARestart) {
  const QRect area = Area();
  const QRect viewAt(area.topLeft() + QPoint(60, 40), QSize(500, 420));
  QPoint mainAt;
  QList<int> shares;
  {
    CMainDlg& dialog = Create();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Away from where it opens (centred), as far as the screen lets it.
    const QSize room = area.size() - dialog.frameGeometry().size();
    // A quarter of the free space, where a centred window has half: with 400 pixels to spare it
    // goes 100 from the left, not 200.
    mainAt = area.topLeft() + QPoint(room.width() / 4, room.height() / 4);
    // If the dialog already stood there, its return after the restart would prove nothing.
    ASSERT_NE(dialog.geometry().topLeft(), mainAt);
    dialog.setGeometry(QRect(mainAt, dialog.size()));
    CLiveView& view = ShownLiveView();
    view.setGeometry(viewAt);
    QSplitter* splitter = view.findChild<QSplitter*>();
    splitter->setSizes({100, 150, 120});
    shares = splitter->sizes();
    dialog.OnClose();  // the live view still open
  }
  // Destroyed before the next Create, which would otherwise build the second dialog while the
  // first still lives, unlike a restart. The directory stays, so the new dialog finds the files of
  // the old one.
  m_dialog.reset();
  CMainDlg& dialog = Create();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Only the main window's corner is compared; for the live view it is the whole rectangle and the
  // shares.
  EXPECT_EQ(dialog.geometry().topLeft(), mainAt);
  CLiveView& view = ShownLiveView();
  EXPECT_EQ(view.geometry(), viewAt);
  EXPECT_EQ(view.findChild<QSplitter*>()->sizes(), shares);
}

}  // namespace
