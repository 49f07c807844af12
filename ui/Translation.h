#pragma once
// The program in the user's language: Zarnel's own catalogue for the
// locale (built into the program), the English plural forms beneath it,
// and Qt's own catalogue for its dialogs' buttons where the system has
// one. A language with no catalogue leaves the English source texts.
// UI thread only; the catalogues go when the object does.
#include <QString>
#include <QTranslator>

#include "MessageText.h"

class QLocale;

class CTranslation {
 public:
  CTranslation() = default;
  CTranslation(const CTranslation&) = delete;
  CTranslation& operator=(const CTranslation&) = delete;
  ~CTranslation();

  // Installs the catalogues for `locale` (QLocale::system() follows
  // LANGUAGE, LC_ALL, LC_MESSAGES and LANG) in place of earlier ones.
  // False when Zarnel has none for its languages: English then.
  bool Apply(const QLocale& locale);

 private:
  void Remove();

  QTranslator m_plurals;
  QTranslator m_own;
  QTranslator m_qt;
};

// A text that code without Qt marked with ZTR_NOOP(context, text), in the
// user's language.
QString TranslatedText(const char* context, const char* text);
// The message's source in the user's language with its values put in.
QString TranslatedText(const MESSAGE_TEXT& message);
