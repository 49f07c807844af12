/*
 * Turns the engine's English texts into the user's language by using those same texts as lookup
 * keys in Qt's translation catalogue. Each function gets the English text for a code and passes it
 * to the translator under one shared context. A text with no catalogue entry comes back in
 * English.
 */
#include "PairWords.h"

#include <QCoreApplication>

#include "PairRecords.h"
#include "PairText.h"

namespace {

// Must stay equal to the context written in each QT_TRANSLATE_NOOP below, or the catalogue entries
// are not found at run time.
constexpr const char* CONTEXT = "PairWords";

// The engine's texts, listed for the translators' catalogue.
[[maybe_unused]] constexpr const char* ENGINE_WORDS[] = {
    QT_TRANSLATE_NOOP("PairWords", "client closed"),
    QT_TRANSLATE_NOOP("PairWords", "server closed"),
    QT_TRANSLATE_NOOP("PairWords", "idle time-out"),
    QT_TRANSLATE_NOOP("PairWords", "reset"),
    QT_TRANSLATE_NOOP("PairWords", "refused by the filter"),
    QT_TRANSLATE_NOOP("PairWords", "over the limit"),
    QT_TRANSLATE_NOOP("PairWords", "connect failed"),
    QT_TRANSLATE_NOOP("PairWords", "proxy refused"),
    QT_TRANSLATE_NOOP("PairWords", "stopped"),
    QT_TRANSLATE_NOOP("PairWords", "closed by the user"),
    QT_TRANSLATE_NOOP("PairWords", "ended"),
    QT_TRANSLATE_NOOP("PairWords", "connecting"),
    QT_TRANSLATE_NOOP("PairWords", "proxy handshake"),
    QT_TRANSLATE_NOOP("PairWords", "client's turn"),
    QT_TRANSLATE_NOOP("PairWords", "server's turn"),
    QT_TRANSLATE_NOOP("PairWords", "relaying"),
    QT_TRANSLATE_NOOP("PairWords", "half-closed"),
    QT_TRANSLATE_NOOP("PairWords", "direct"),
    QT_TRANSLATE_NOOP("PairWords", "HTTP proxy"),
};

}  // namespace

QString PairEndWords(int32_t reason) { return QCoreApplication::translate(CONTEXT, PairEndText(reason)); }

QString PairPhaseWords(int32_t phase) { return QCoreApplication::translate(CONTEXT, PairPhaseText(phase)); }

// The pointer from c_str() is used only within this one expression, so a string returned by value
// lives long enough.
QString RouteWords(int32_t route) {
  return QCoreApplication::translate(CONTEXT, RouteName(route).c_str());
}
