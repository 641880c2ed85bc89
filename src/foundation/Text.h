#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace quenla {

// Every length, limit and cut of user text counts grapheme clusters (what a reader sees as one
// character: "👍🏽", "🇩🇪" and "e\u0301" are one each), never UTF-16 code units.

qsizetype graphemeCount(QStringView text);
// UTF-16 offsets of every cluster start, followed by text.size(); {0} for an empty text.
std::vector<qsizetype> graphemeBoundaries(QStringView text);
// UTF-16 offset where cluster `index` starts; text.size() when index >= the count.
qsizetype graphemeOffset(QStringView text, qsizetype index);
// The first `count` clusters.
QString graphemePrefix(QStringView text, qsizetype count);
// `count` clusters from cluster `start` (to the end when count < 0).
QString graphemeMid(QStringView text, qsizetype start, qsizetype count = -1);
// The last `count` clusters.
QString graphemeSuffix(QStringView text, qsizetype count);
// Each cluster as its own string.
std::vector<QString> graphemes(QStringView text);

// The two whitespace sets the stored texts are trimmed with:
// whitespaces: Unicode space separators (Zs) and tab;
// whitespacesAndNewlines: those, plus U+000A..U+000D, U+0085, U+2028 and U+2029.
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);
bool isNewline(char32_t c);

// Unicode letters, marks and digits (general categories L, M and N).
bool isAlphanumeric(char32_t c);

QString trimmedWhitespace(QStringView text);
QString trimmedWhitespaceAndNewlines(QStringView text);
// The same, as a view into `text`.
QStringView trimmedWhitespaceAndNewlinesView(QStringView text);
bool isBlank(QStringView text);

// The number of maximal runs of characters that are neither whitespace nor line breaks; a
// character counts as whitespace when its first scalar does ("a \u0301b" is two words).
qsizetype wordCount(QStringView text);

// Nothing when the text, trimmed of whitespace and newlines, is empty; otherwise the text itself,
// untrimmed.
std::optional<QString> nilIfBlank(const QString &text);
std::optional<QString> nilIfBlank(const std::optional<QString> &text);

} // namespace quenla
