/*
 * Splits text into grapheme clusters and builds counting, cutting, trimming and word counting on
 * those splits. ICU finds the cluster boundaries, but runs of characters that cannot join a
 * neighbour skip it, so plain text costs one table-free test per code unit. The cutting functions
 * take boundary offsets from forEachBoundary() and slice the UTF-16 text at them, so a cut never
 * falls inside a cluster. Trimming works on code points instead, with a predicate for the set to
 * strip. The ICU iterator is the one piece of shared state, and it is kept per thread.
 */
#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace quenla {

namespace {

// Returns null when ICU could not create the iterator; the failure is kept for the life of the
// thread, since the initialiser runs once. The thread owns the iterator, so callers must neither
// delete it nor pass it to another thread.
icu::BreakIterator *characterIterator()
{
    // Creating a break iterator loads rules; one per thread is kept and reused.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return iterator.get();
}

// Whether no rule of grapheme clusters joins this character to a neighbour that is such a
// character too: its grapheme-break property is Other, Control or LF, and it is no pictograph
// (which an emoji sequence can join). A text therefore splits between two of them into pieces
// that can be measured apart. Nearly every character of Latin, Greek and Cyrillic text is one;
// the test keeps to ranges that hold nothing else (combining marks start at U+0300, U+0483).
bool isLoneCluster(char16_t c)
{
    if (c < 0x300)
        return c != u'\r' && c != 0xA9 && c != 0xAE;
    return (c >= 0x370 && c <= 0x482) || (c >= 0x48A && c <= 0x58F) ||
           (c >= 0x2000 && c <= 0x200A) || (c >= 0x2010 && c <= 0x2027) ||
           (c >= 0x2030 && c <= 0x203A);
}

// Visits the cluster boundaries of `piece` (starting at `offset` in the whole text), its end
// excepted; false when `visit` asked to stop.
template <class Visit> bool visitPieceBoundaries(QStringView piece, qsizetype offset, Visit &&visit)
{
    // This iterator is shared by the whole thread, so `visit` must not start another segmentation:
    // that would point the iterator at a different text in the middle of the loop.
    icu::BreakIterator *iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText *utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(piece.utf16()),
                                    piece.size(), &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        // Without ICU data every code point is one cluster.
        for (qsizetype i = 0; i < piece.size(); ++i) {
            // A low surrogate after the first unit belongs to the code point already visited, so
            // an emoji stored as two units is reported once.
            if (i > 0 && piece[i].isLowSurrogate())
                continue;
            if (!visit(offset + i))
                return false;
        }
        return true;
    }
    iterator->setText(utext, status);
    bool going = true;
    // ICU also reports the end of the piece as a boundary. The size test drops it, because the
    // next piece, or forEachBoundary() at the very end, reports that offset itself.
    for (int32_t position = iterator->first();
         position != icu::BreakIterator::DONE && position < piece.size();
         position = iterator->next()) {
        if (!visit(offset + position)) {
            going = false;
            break;
        }
    }
    utext_close(utext);
    return going;
}

template <class Visit> void forEachBoundary(QStringView text, Visit &&visit)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    bool previousLone = size > 0 && isLoneCluster(data[0]);
    for (qsizetype i = 1; i <= size; ++i) {
        const bool lone = i < size && isLoneCluster(data[i]);
        const bool cut = i == size || (previousLone && lone);
        previousLone = lone;
        if (!cut)
            continue;
        // A piece of one unit is one cluster whatever the unit is, so its start is the only
        // boundary and ICU is not asked.
        const bool going = i - start == 1
                               ? visit(start)
                               : visitPieceBoundaries(text.mid(start, i - start), start, visit);
        if (!going)
            return;
        start = i;
    }
    visit(size);
}

// Strips code points that satisfy `pred` from both ends and leaves the inside alone. The result
// points into the caller's text and must not outlive it; a text that matches throughout gives an
// empty view.
template <class Pred> QStringView trimmedViewBy(QStringView text, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        char32_t c = text[begin].unicode();
        qsizetype width = 1;
        // A surrogate pair is tested as one code point and skipped as two units, so trimming
        // cannot split it. A surrogate without its partner is passed to `pred` as it is.
        if (QChar::isHighSurrogate(c) && begin + 1 < end && text[begin + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[begin], text[begin + 1]);
            width = 2;
        }
        if (!pred(c))
            break;
        begin += width;
    }
    while (end > begin) {
        char32_t c = text[end - 1].unicode();
        qsizetype width = 1;
        // The same pairing seen from the back; the lower bound keeps the look-behind within what
        // the first loop left.
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && text[end - 2].isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
            width = 2;
        }
        if (!pred(c))
            break;
        end -= width;
    }
    return text.mid(begin, end - begin);
}

template <class Pred> QString trimmedBy(QStringView text, Pred pred)
{
    return trimmedViewBy(text, pred).toString();
}

} // namespace

qsizetype graphemeCount(QStringView text)
{
    // forEachBoundary's pieces, counted without a call per boundary: a run of lone clusters
    // counts its length, and only what lies between such runs goes to ICU (with the last lone
    // character before it, which a combining mark would join).
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < size) {
        const qsizetype run = i;
        while (i < size && isLoneCluster(data[i]))
            ++i;
        if (i == size) {
            count += i - run;
            break;
        }
        // The last lone character goes back into the piece and is left out of the run's count,
        // otherwise "e" and its accent would count as two.
        const qsizetype pieceStart = i > run ? i - 1 : i;
        count += pieceStart - run;
        qsizetype end = i + 1;
        // The piece ends only between two lone characters, the one place where a cut is known to
        // be a cluster boundary.
        while (end < size && !(isLoneCluster(data[end - 1]) && isLoneCluster(data[end])))
            ++end;
        qsizetype inPiece = 0;
        visitPieceBoundaries(text.mid(pieceStart, end - pieceStart), pieceStart, [&](qsizetype) {
            ++inPiece;
            return true;
        });
        count += inPiece;
        i = end;
    }
    return count;
}

std::vector<qsizetype> graphemeBoundaries(QStringView text)
{
    std::vector<qsizetype> result;
    result.reserve(static_cast<size_t>(text.size()) + 1);
    forEachBoundary(text, [&](qsizetype offset) {
        result.push_back(offset);
        return true;
    });
    return result;
}

// Stops at the wanted boundary, so a small index in a long text reads little of it. An index of
// zero or less gives 0.
qsizetype graphemeOffset(QStringView text, qsizetype index)
{
    if (index <= 0)
        return 0;
    qsizetype seen = 0;
    qsizetype found = text.size();
    forEachBoundary(text, [&](qsizetype offset) {
        if (seen == index) {
            found = offset;
            return false;
        }
        ++seen;
        return true;
    });
    return found;
}

QString graphemePrefix(QStringView text, qsizetype count)
{
    return text.left(graphemeOffset(text, count)).toString();
}

// Out-of-range values are clamped rather than refused. For "abcd" with start 1 and count 2 the
// bounds are 0 to 4, `first` is 1 and `last` is 3, which gives "bc". The bounds always hold at
// least one entry, so `clusters` is never negative.
QString graphemeMid(QStringView text, qsizetype start, qsizetype count)
{
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    const auto clusters = static_cast<qsizetype>(bounds.size()) - 1;
    const qsizetype first = std::clamp<qsizetype>(start, 0, clusters);
    const qsizetype last =
        count < 0 ? clusters : std::clamp<qsizetype>(first + count, first, clusters);
    return text.mid(bounds[first], bounds[last] - bounds[first]).toString();
}

// For "abcd" and a count of 2, `first` is 2 and the result "cd". A count above the number of
// clusters gives the whole text, a negative one gives none.
QString graphemeSuffix(QStringView text, qsizetype count)
{
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    const auto clusters = static_cast<qsizetype>(bounds.size()) - 1;
    const qsizetype first = std::max<qsizetype>(0, clusters - std::max<qsizetype>(0, count));
    return text.mid(bounds[first]).toString();
}

std::vector<QString> graphemes(QStringView text)
{
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    std::vector<QString> result;
    result.reserve(bounds.size());
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        result.push_back(text.mid(bounds[i], bounds[i + 1] - bounds[i]).toString());
    return result;
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c)
{
    // Tab is a control character, not a space separator, so it needs its own test. The no-break
    // space U+00A0 is a separator and does count.
    return c == 0x09 || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isWhitespace(c) || isNewline(c);
}

bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString trimmedWhitespace(QStringView text)
{
    return trimmedBy(text, isWhitespace);
}

QString trimmedWhitespaceAndNewlines(QStringView text)
{
    return trimmedBy(text, isWhitespaceOrNewline);
}

QStringView trimmedWhitespaceAndNewlinesView(QStringView text)
{
    return trimmedViewBy(text, isWhitespaceOrNewline);
}

bool isBlank(QStringView text)
{
    return trimmedWhitespaceAndNewlinesView(text).isEmpty();
}

// Each visit judges the cluster that ends there, so the final visit at text.size() is what
// accounts for the last one. In "a b" the visit at 1 counts "a", the one at 2 sees the space and
// ends the word, and the one at 3 counts "b".
qsizetype wordCount(QStringView text)
{
    qsizetype words = 0;
    bool inWord = false;
    qsizetype previous = -1;
    forEachBoundary(text, [&](qsizetype offset) {
        if (previous >= 0 && offset > previous) {
            char32_t first = text[previous].unicode();
            if (QChar::isHighSurrogate(first) && previous + 1 < offset)
                first = QChar::surrogateToUcs4(text[previous], text[previous + 1]);
            const bool separator = isWhitespaceOrNewline(first);
            if (!separator && !inWord)
                ++words;
            inWord = !separator;
        }
        previous = offset;
        return true;
    });
    return words;
}

std::optional<QString> nilIfBlank(const QString &text)
{
    if (isBlank(text))
        return std::nullopt;
    return text;
}

std::optional<QString> nilIfBlank(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return nilIfBlank(*text);
}

} // namespace quenla
