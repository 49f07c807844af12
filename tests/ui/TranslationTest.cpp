// The German catalogue against the window: every text of the catalogue
// translated with its placeholders and access key, and the real windows
// (main dialog, live view, settings box, About box, tray menu, a Start
// refusal) started in German showing no text that the catalogue would
// have translated. A locale with no catalogue gives English, and so does
// a switch back from German.
#include <QAbstractItemView>
#include <QFile>
#include <QGroupBox>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <vector>

#include "AboutDlg.h"
#include "LiveView.h"
#include "RelayMapping.h"
#include "Translation.h"
#include "TrayNotifyIcon.h"
#include "WindowFixture.h"

namespace {

struct CATALOGUE_ENTRY {
  QString context, source, translation;
  bool finished = false;
};

// The messages lupdate found in the sources; the vanished ones (texts no
// longer used, kept for its suggestions) are left out.
std::vector<CATALOGUE_ENTRY> ReadCatalogue(const QString& path) {
  std::vector<CATALOGUE_ENTRY> entries;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QString context;
  CATALOGUE_ENTRY entry;
  bool used = true;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("message")) {
      entry = {context, QString(), QString(), false};
    } else if (xml.name() == QLatin1String("source")) {
      entry.source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      const QStringView type = xml.attributes().value(QLatin1String("type"));
      used = type != QLatin1String("vanished") && type != QLatin1String("obsolete");
      entry.finished = type.isEmpty();
      // A text with a count has a form for each, each an entry here.
      QStringList forms;
      QString text;
      while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::EndElement &&
                               xml.name() == QLatin1String("translation"))) {
        if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
          forms << xml.readElementText();
        } else if (xml.isCharacters()) {
          text += xml.text();
        }
      }
      if (forms.isEmpty()) forms << text;
      for (const QString& form : forms) {
        entry.translation = form;
        if (used) entries.push_back(entry);
      }
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return entries;
}

const std::vector<CATALOGUE_ENTRY>& German() {
  static const std::vector<CATALOGUE_ENTRY> entries = ReadCatalogue(QStringLiteral(ZARNEL_TS_DE));
  return entries;
}

// %1 to %9 and %n, in order of their numbers.
QStringList Placeholders(const QString& text) {
  QStringList found;
  for (const QRegularExpressionMatch& match : QRegularExpression(QStringLiteral("%[1-9n]")).globalMatch(text))
    found << match.captured();
  found.sort();
  return found;
}

// The access keys: an "&" before anything but another "&".
int AccessKeys(const QString& text) {
  int keys = 0;
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] != QLatin1Char('&')) ++keys;
    ++i;
  }
  return keys;
}

TEST(GermanCatalogue, EveryTextTranslatedWithItsPlaceholdersAndAccessKey) {
  ASSERT_FALSE(German().empty());
  for (const CATALOGUE_ENTRY& entry : German()) {
    SCOPED_TRACE(entry.context.toStdString() + ": " + entry.source.toStdString());
    EXPECT_TRUE(entry.finished) << "unfinished";
    EXPECT_FALSE(entry.translation.isEmpty());
    EXPECT_EQ(Placeholders(entry.translation), Placeholders(entry.source));
    EXPECT_EQ(AccessKeys(entry.translation), AccessKeys(entry.source));
    EXPECT_EQ(entry.translation.count(QLatin1Char('\n')), entry.source.count(QLatin1Char('\n')));
  }
}

// A text that is shown in English although the catalogue translates it:
// the text itself, or the text with values in place of its placeholders.
class UntranslatedFinder {
 public:
  explicit UntranslatedFinder(const std::vector<CATALOGUE_ENTRY>& entries) {
    // The same in both languages, in one place at least (a caption
    // "Start" beside a button "Starten").
    std::set<QString> same;
    for (const CATALOGUE_ENTRY& entry : entries)
      if (entry.translation == entry.source) same.insert(entry.source);
    for (const CATALOGUE_ENTRY& entry : entries) {
      if (same.count(entry.source) != 0) continue;
      QStringList pieces = entry.source.split(QRegularExpression(QStringLiteral("%[1-9n]")));
      for (QString& piece : pieces) piece = QRegularExpression::escape(piece);
      const QString pattern = pieces.join(QStringLiteral(".+"));
      m_english.push_back({entry, QRegularExpression(QRegularExpression::anchoredPattern(pattern))});
    }
  }

  // The catalogue's entry `shown` is the English of, or null.
  const CATALOGUE_ENTRY* EnglishOf(const QString& shown) const {
    for (const auto& [entry, pattern] : m_english)
      if (shown == entry.source || pattern.match(shown).hasMatch()) return &entry;
    return nullptr;
  }

 private:
  std::vector<std::pair<CATALOGUE_ENTRY, QRegularExpression>> m_english;
};

// Every text a user can read on `window` and the widgets in it, as shown
// (a wrapped label joined to one line).
QStringList ShownTexts(QWidget* window) {
  QStringList texts;
  const auto add = [&](QString text) {
    if (!text.isEmpty()) texts << text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  };
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    add(widget->windowTitle());
    add(widget->toolTip());
    for (const QAction* action : widget->actions()) {
      add(action->text());
      add(action->toolTip());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) add(group->title());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit->placeholderText());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) add(edit->placeholderText());
    if (auto* list = qobject_cast<QComboBox*>(widget))
      for (int i = 0; i < list->count(); ++i) add(list->itemText(i));
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view != nullptr && view->model() != nullptr)
      for (int column = 0; column < view->model()->columnCount(); ++column)
        for (int role : {int{Qt::DisplayRole}, int{Qt::ToolTipRole}})
          add(view->model()->headerData(column, Qt::Horizontal, role).toString());
  }
  return texts;
}

class UiTranslation : public WindowTest {
 protected:
  // Start refused for Port In 0: what its box showed, then closed.
  QStringList StartRefusalTexts() {
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      poll.stop();
      shown = ShownTexts(box);
      shown << box->text();
      box->accept();
    });
    poll.start(10);
    SetText(IDC_ADDRESS_OUT, "127.0.0.1");
    SetText(IDC_PORT_IN, "0");
    Click(IDC_START);
    return shown;
  }

  // The main dialog with everything it opens (the settings box is one of
  // its children), and the About box.
  QStringList EveryWindowsTexts() {
    CMainDlg& dialog = Create();
    dialog.OnLiveView();
    dialog.OnMoreSettings();
    CAboutDlg about;
    EXPECT_TRUE(about.Create());
    QStringList texts = ShownTexts(&dialog);
    for (QWidget* window : {static_cast<QWidget*>(dialog.LiveView()), static_cast<QWidget*>(&about),
                            static_cast<QWidget*>(dialog.TrayIcon().Menu())})
      texts << ShownTexts(window);
    auto* settings = dialog.findChild<QDialog*>(QStringLiteral("moreSettings"));
    EXPECT_NE(settings, nullptr);
    if (settings != nullptr) settings->reject();
    texts << StartRefusalTexts();
    return texts;
  }

  CTranslation m_translation;
};

TEST_F(UiTranslation, GermanWindowsShowNoUntranslatedText) {
  ASSERT_TRUE(m_translation.Apply(QLocale(QLocale::German, QLocale::Germany)));
  const QStringList texts = EveryWindowsTexts();
  const UntranslatedFinder finder(German());
  for (const QString& text : texts) {
    if (const CATALOGUE_ENTRY* entry = finder.EnglishOf(text))
      ADD_FAILURE() << "untranslated: \"" << text.toStdString() << "\" (" << entry->context.toStdString()
                    << ")";
  }
  // Each window was seen, in German: the main dialog, the tray menu, the
  // settings box, the About box and the refusal with its caption.
  for (const char* german : {"&Starten", "Verbergen/Anzeigen", "Weitere Einstellungen", "Über",
                             "Der Eingangsport muss zwischen 1 und 65535 liegen."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(german))) << german;
}

// A refusal with values, in German: the line as typed in its place, a
// "%1" in it included.
TEST_F(UiTranslation, RefusalWithValuesTranslatedAroundThem) {
  ASSERT_TRUE(m_translation.Apply(QLocale(QLocale::German)));
  DIALOG_SETTINGS settings = DefaultSettings(0);
  settings.addressOut = "127.0.0.1";
  settings.filterText = "10.0.0.0/8\r\n10.0.0.%1";
  RELAY_TEXTS texts;
  RELAY_SETTINGS relay{};
  MESSAGE_TEXT refusal;
  ASSERT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay, &refusal), START_FILTER_LINE);
  EXPECT_EQ(TranslatedText(refusal),
            QString::fromUtf8("Filterzeile 2: „10.0.0.%1“ ist weder eine Adresse noch eine Angabe "
                              "Adresse/Präfix."));
  EXPECT_EQ(refusal.English(), "Filter line 2: \"10.0.0.%1\" is not an address or an address/prefix.");
}

// One access key for one control: two with the same letter would leave
// the second one out of reach.
TEST_F(UiTranslation, AccessKeysOfTheMainDialogDifferInEachLanguage) {
  for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
    SCOPED_TRACE(locale.name().toStdString());
    m_translation.Apply(locale);
    CMainDlg& dialog = Create();
    std::map<QChar, QString> keys;
    for (const QString& text : ShownTexts(dialog.Page())) {
      const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
      if (at < 0 || AccessKeys(text) != 1) continue;
      const auto [known, added] = keys.emplace(text[at + 1].toLower(), text);
      EXPECT_TRUE(added) << text.toStdString() << " and " << known->second.toStdString();
    }
    EXPECT_GE(keys.size(), 15u);
    m_dialog.reset();
  }
}

TEST_F(UiTranslation, LocaleWithoutCatalogueAndSwitchBackGiveEnglish) {
  struct CASE {
    const char* name;
    bool germanFirst;
  } const cases[] = {{"French", false}, {"French after German", true}};
  for (const CASE& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.germanFirst) {
      ASSERT_TRUE(m_translation.Apply(QLocale(QLocale::German)));
    }
    EXPECT_FALSE(m_translation.Apply(QLocale(QLocale::French, QLocale::France)));
    Create();
    EXPECT_EQ(Text(IDC_START), QStringLiteral("&Start"));
    EXPECT_EQ(m_dialog->TrayIcon().Menu()->actions().value(0)->text(), QStringLiteral("Hide/Show"));
    // Nothing to say about it: no box opened.
    for (QWidget* window : QApplication::topLevelWidgets())
      EXPECT_EQ(qobject_cast<QMessageBox*>(window), nullptr);
    m_dialog.reset();
  }
}

}  // namespace
