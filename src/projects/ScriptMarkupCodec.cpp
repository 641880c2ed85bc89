#include "projects/ScriptMarkupCodec.h"

#include "foundation/Text.h"
#include "foundation/Uuid.h"

#include <unicode/uchar.h>

namespace quenla::ScriptMarkupCodec {

namespace {

constexpr QStringView kPillOpener = u"<<speaker:";
constexpr QStringView kPillCloser = u">>";
constexpr QStringView kHintOpener = u"((";
constexpr QStringView kHintCloser = u"))";
constexpr qsizetype kMaximumTagNameLength = 39;

// Where the user-perceived characters of a markup string start. Text made only of printable ASCII
// and the usual controls (no CR) breaks between every code unit, and a line feed not preceded by CR
// always stands alone, so ICU runs only on the lines that need it.
class Clusters {
public:
    explicit Clusters(QStringView text)
        : m_size(text.size())
    {
        if (isSimpleAscii(text))
            return;
        m_starts.assign(static_cast<size_t>(m_size) + 1, 0);
        qsizetype lineStart = 0;
        while (lineStart <= m_size) {
            qsizetype lineFeed = text.indexOf(u'\n', lineStart);
            if (lineFeed < 0)
                lineFeed = m_size;
            qsizetype lineEnd = lineFeed;
            if (lineFeed < m_size && lineEnd > lineStart && text[lineEnd - 1] == u'\r')
                --lineEnd; // CR LF is one character starting at the CR
            markLine(text.mid(lineStart, lineEnd - lineStart), lineStart);
            if (lineFeed == m_size)
                break;
            m_starts[static_cast<size_t>(lineEnd)] = 1;
            lineStart = lineFeed + 1;
        }
        m_starts[static_cast<size_t>(m_size)] = 1;
    }

    bool isStart(qsizetype offset) const
    {
        return m_starts.empty() || offset >= m_size || m_starts[static_cast<size_t>(offset)];
    }

    // The end of the character that covers `offset`.
    qsizetype next(qsizetype offset) const
    {
        qsizetype end = offset + 1;
        while (end < m_size && !isStart(end))
            ++end;
        return end;
    }

    // Whether [begin, end) holds more than `limit` characters.
    bool exceeds(qsizetype begin, qsizetype end, qsizetype limit) const
    {
        if (m_starts.empty())
            return end - begin > limit;
        qsizetype count = 0;
        for (qsizetype offset = begin; offset < end; offset = next(offset)) {
            if (++count > limit)
                return true;
        }
        return false;
    }

private:
    static bool isSimpleAscii(QStringView text)
    {
        for (QChar c : text) {
            if (c.unicode() >= 0x7F || c == u'\r')
                return false;
        }
        return true;
    }

    void markLine(QStringView line, qsizetype origin)
    {
        if (isSimpleAscii(line)) {
            for (qsizetype i = 0; i <= line.size(); ++i)
                m_starts[static_cast<size_t>(origin + i)] = 1;
            return;
        }
        for (qsizetype boundary : graphemeBoundaries(line))
            m_starts[static_cast<size_t>(origin + boundary)] = 1;
    }

    qsizetype m_size;
    // Empty when every code unit is a character of its own.
    std::vector<unsigned char> m_starts;
};

// The first place at or after a position where a predicate holds. Scans go forward only, so a found
// place stays valid until the scan passes it: a whole decode looks at every code unit once per
// delimiter, however many candidates fail.
template <class Find> class ForwardSearch {
public:
    explicit ForwardSearch(Find find)
        : m_find(std::move(find))
    {
    }

    qsizetype from(qsizetype offset)
    {
        if (m_found == kNone)
            return kNone;
        if (m_found == kUnknown || m_found < offset)
            m_found = m_find(offset);
        return m_found;
    }

private:
    static constexpr qsizetype kNone = -1;
    static constexpr qsizetype kUnknown = -2;
    Find m_find;
    qsizetype m_found = kUnknown;
};

template <class Find> ForwardSearch<Find> forwardSearch(Find find)
{
    return ForwardSearch<Find>(std::move(find));
}

bool isTagNameScalar(char32_t c)
{
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u' ' || c == u'-' || c == u'_';
    }
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) !=
           0;
}

bool isLikelyTagName(QStringView name, const Clusters &clusters, qsizetype begin)
{
    if (name.isEmpty() || clusters.exceeds(begin, begin + name.size(), kMaximumTagNameLength))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        if (!isTagNameScalar(c))
            return false;
    }
    return true;
}

// Whether a scalar belongs to the character before it (a combining mark, a joiner, a spacing
// mark), or the one before it to the character after it (a prepended mark).
bool joinsPrevious(char32_t c)
{
    const auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

bool joinsNext(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK) ==
           U_GCB_PREPEND;
}

// The part of a hint with its leading and trailing blanks (Zs and tab) removed, as a view. The
// delimiters around a part are whole characters; a blank whose removal would join a neighbour to
// one of them ("| \u05C7" giving "|\u05C7") stays, or the written hint would split elsewhere on
// the next read.
QStringView trimmedBlanks(QStringView text)
{
    auto scalarAt = [&](qsizetype i, qsizetype &width) {
        width = 1;
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            width = 2;
            return QChar::surrogateToUcs4(c, text[i + 1]);
        }
        return static_cast<char32_t>(c.unicode());
    };
    auto scalarEndingAt = [&](qsizetype end, qsizetype &start) {
        start = end - 1;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate())
            --start;
        qsizetype width = 1;
        return scalarAt(start, width);
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype width = 1;
    while (begin < end && isWhitespace(scalarAt(begin, width))) {
        qsizetype nextWidth = 1;
        if (begin + width < end && joinsPrevious(scalarAt(begin + width, nextWidth)))
            break;
        begin += width;
    }
    while (end > begin) {
        qsizetype last = end;
        if (!isWhitespace(scalarEndingAt(end, last)) || last < begin)
            break;
        qsizetype previous = last;
        if (last > begin && joinsNext(scalarEndingAt(last, previous)))
            break;
        end = last;
    }
    return text.sliced(begin, end - begin);
}

// At most this many runs: every token needs an opener character ("<<" for a pill, "((" for a hint)
// and brings at most one text run before it. The list is reserved once, so a long body is not
// copied while it grows; pages of the reserve that stay unused are never touched.
qsizetype runCountBound(QStringView markup)
{
    qsizetype angles = 0;
    qsizetype brackets = 0;
    qsizetype parentheses = 0;
    for (QChar c : markup) {
        const char16_t u = c.unicode();
        angles += u == u'<';
        brackets += u == u'[';
        parentheses += u == u'(';
    }
    return 2 * (angles / 2 + brackets + parentheses / 2) + 1;
}

} // namespace

void visitRuns(const QString &text, RunVisitor &visitor)
{
    const QStringView markup(text);
    const qsizetype size = markup.size();
    if (size == 0)
        return;
    const Clusters clusters(markup);

    // A delimiter character is a whole user-perceived character: "[" followed by a combining mark
    // is some other character.
    auto isWholeCharacter = [&](qsizetype offset, QChar c) {
        return markup[offset] == c && clusters.isStart(offset) && clusters.isStart(offset + 1);
    };
    auto findCharacter = [&](QChar c) {
        return [&markup, &isWholeCharacter, c](qsizetype from) -> qsizetype {
            for (qsizetype at = markup.indexOf(c, from); at >= 0; at = markup.indexOf(c, at + 1)) {
                if (isWholeCharacter(at, c))
                    return at;
            }
            return -1;
        };
    };
    auto findText = [&markup](QStringView needle) {
        return [&markup, needle](qsizetype from) { return markup.indexOf(needle, from); };
    };
    auto pillCloser = forwardSearch(findText(kPillCloser));
    auto hintCloser = forwardSearch(findText(kHintCloser));
    auto closingBracket = forwardSearch(findCharacter(u']'));
    auto bar = forwardSearch(findCharacter(u'|'));

    qsizetype textStart = 0;
    // Gives the text before a token; true when the visitor has enough.
    auto flush = [&](qsizetype end) {
        if (end > textStart)
            visitor.text(markup.sliced(textStart, end - textStart));
        return visitor.hasEnough();
    };
    auto opensWith = [&](qsizetype at, QStringView opener) {
        return markup.sliced(at).startsWith(opener) && clusters.isStart(at + opener.size());
    };

    const char16_t *units = markup.utf16();
    // Tokens begin at a character start, or right where the previous token ended.
    qsizetype tokenEnd = 0;
    qsizetype at = 0;
    while (true) {
        while (at < size) {
            const char16_t u = units[at];
            if ((u == u'<' || u == u'[' || u == u'(') && (at == tokenEnd || clusters.isStart(at)))
                break;
            ++at;
        }
        if (at >= size)
            break;
        const char16_t c = units[at];
        if (c == u'<' && opensWith(at, kPillOpener)) {
            const qsizetype idStart = at + kPillOpener.size();
            const qsizetype close = pillCloser.from(idStart);
            if (close >= 0) {
                if (const auto id = parseUuid(markup.sliced(idStart, close - idStart))) {
                    if (flush(at))
                        return;
                    visitor.speakerPill(*id);
                    if (visitor.hasEnough())
                        return;
                    at = textStart = tokenEnd = close + kPillCloser.size();
                    continue;
                }
            }
        } else if (c == u'[' && isWholeCharacter(at, u'[')) {
            const qsizetype close = closingBracket.from(at + 1);
            if (close >= 0) {
                const QStringView name = markup.sliced(at + 1, close - at - 1);
                if (isLikelyTagName(name, clusters, at + 1)) {
                    if (flush(at))
                        return;
                    visitor.expressionTag(name);
                    if (visitor.hasEnough())
                        return;
                    at = textStart = tokenEnd = close + 1;
                    continue;
                }
            }
        } else if (c == u'(' && opensWith(at, kHintOpener)) {
            const qsizetype innerStart = at + kHintOpener.size();
            const qsizetype close = hintCloser.from(innerStart);
            if (close >= 0) {
                const qsizetype split = bar.from(innerStart);
                if (split >= 0 && split < close) {
                    const QStringView display =
                        trimmedBlanks(markup.sliced(innerStart, split - innerStart));
                    const QStringView phonetic =
                        trimmedBlanks(markup.sliced(split + 1, close - split - 1));
                    if (!display.isEmpty() && !phonetic.isEmpty()) {
                        if (flush(at))
                            return;
                        visitor.pronunciationHint(display, phonetic);
                        if (visitor.hasEnough())
                            return;
                        at = textStart = tokenEnd = close + kHintCloser.size();
                        continue;
                    }
                }
            }
        }
        // A failed candidate is text; the scan goes on inside it.
        ++at;
    }
    flush(size);
}

ScriptDocument decode(const QString &text)
{
    struct Runs final : RunVisitor {
        std::vector<ScriptDocument::Run> &runs;
        explicit Runs(std::vector<ScriptDocument::Run> &runs)
            : runs(runs)
        {
        }
        void text(QStringView text) override
        {
            runs.push_back(ScriptDocument::Run::text(text.toString()));
        }
        void speakerPill(const QUuid &speakerID) override
        {
            runs.push_back(ScriptDocument::Run::speakerPill(speakerID));
        }
        void expressionTag(QStringView name) override
        {
            runs.push_back(ScriptDocument::Run::expressionTag(name.toString()));
        }
        void pronunciationHint(QStringView display, QStringView phonetic) override
        {
            runs.push_back(
                ScriptDocument::Run::pronunciationHint(display.toString(), phonetic.toString()));
        }
    };
    ScriptDocument document;
    if (text.isEmpty())
        return document;
    document.runs.reserve(static_cast<size_t>(runCountBound(text)));
    Runs runs(document.runs);
    visitRuns(text, runs);
    return document;
}

void appendRun(QString &markup, const ScriptDocument::Run &run)
{
    if (const auto *text = run.asText()) {
        markup += text->text;
    } else if (const auto *pill = run.asSpeakerPill()) {
        markup += kPillOpener;
        markup += uuidText(pill->speakerID);
        markup += kPillCloser;
    } else if (const auto *tag = run.asExpressionTag()) {
        markup += u'[';
        markup += tag->name;
        markup += u']';
    } else if (const auto *hint = run.asPronunciationHint()) {
        markup += kHintOpener;
        markup += hint->display;
        markup += u'|';
        markup += hint->phonetic;
        // A phonetic part ending in ")" would join the closer and lose that character on the
        // next read; a blank there is trimmed away again, so the hint reads back unchanged.
        if (hint->phonetic.endsWith(u')'))
            markup += u' ';
        markup += kHintCloser;
    }
}

QString encode(const ScriptDocument &document)
{
    qsizetype length = 0;
    for (const ScriptDocument::Run &run : document.runs) {
        if (const auto *text = run.asText())
            length += text->text.size();
        else if (run.asSpeakerPill())
            length += kPillOpener.size() + 36 + kPillCloser.size();
        else if (const auto *tag = run.asExpressionTag())
            length += tag->name.size() + 2;
        else if (const auto *hint = run.asPronunciationHint())
            length += hint->display.size() + hint->phonetic.size() + 6;
    }
    QString markup;
    markup.reserve(length);
    for (const ScriptDocument::Run &run : document.runs)
        appendRun(markup, run);
    return markup;
}

} // namespace quenla::ScriptMarkupCodec
