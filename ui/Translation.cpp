#include "Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace {

const QString CATALOGUES = QStringLiteral(":/i18n");

}  // namespace

CTranslation::~CTranslation() { Remove(); }

void CTranslation::Remove() {
  for (QTranslator* translator : {&m_own, &m_qt, &m_plurals}) QCoreApplication::removeTranslator(translator);
}

bool CTranslation::Apply(const QLocale& locale) {
  Remove();
  // Installed first, so asked last: "%n connection(s)" reads as English
  // wherever no other catalogue has the text.
  if (m_plurals.load(QStringLiteral("zarnel_en"), CATALOGUES)) QCoreApplication::installTranslator(&m_plurals);
  // English finds the plural forms' catalogue: no language of its own.
  if (!m_own.load(locale, QStringLiteral("zarnel"), QStringLiteral("_"), CATALOGUES) ||
      m_own.language().startsWith(QLatin1String("en")))
    return false;
  QCoreApplication::installTranslator(&m_own);
  if (m_qt.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&m_qt);
  return true;
}

QString TranslatedText(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

QString TranslatedText(const MESSAGE_TEXT& message) {
  const QString translated = QCoreApplication::translate(message.context, message.source);
  return QString::fromStdString(FillPlaceholders(translated.toStdString(), message.values));
}
