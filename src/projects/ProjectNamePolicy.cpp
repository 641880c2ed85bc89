#include "projects/ProjectNamePolicy.h"

#include "foundation/Text.h"
#include "projects/Project.h"
#include "projects/ScriptMarkupCodec.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace quenla::ProjectNamePolicy {

namespace {

constexpr qsizetype kNameWords = 8;
constexpr qsizetype kNameLength = 58;
constexpr qsizetype kNameCutLength = 55;
constexpr qsizetype kPreviewWords = 18;

const QStringList &placeholders()
{
    static const QStringList names = {
        QStringLiteral("Untitled Project"),  QStringLiteral("Untitled Script"),
        QStringLiteral("Untitled Podcast"),  QStringLiteral("Untitled Audiobook"),
        QStringLiteral("Untitled Video"),    QStringLiteral("Untitled Course"),
        QStringLiteral("Untitled Campaign"), QStringLiteral("Untitled Game Dialogue"),
        QStringLiteral("New Project"),       QStringLiteral("New Podcast"),
        QStringLiteral("New Audiobook"),     QStringLiteral("New Video Script"),
        QStringLiteral("New Advertising"),
    };
    return names;
}

const QRegularExpression &numberedScript()
{
    static const QRegularExpression pattern(QStringLiteral("^Script \\d+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Runs of white space become one space; the ends are trimmed.
QString squeezed(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    result.replace(spaces, QStringLiteral(" "));
    return trimmedWhitespaceAndNewlines(result);
}

QStringList words(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

QString trimmedOfNameEnds(QStringView text)
{
    auto isTrimmed = [](QChar c) {
        return c == u' ' || c == u',' || c == u':' || c == u';' || c == u'-';
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString withoutBracketedWords(QString text)
{
    static const QRegularExpression bracketed(QStringLiteral("\\[[^\\]]+\\]"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    text.replace(bracketed, QStringLiteral(" "));
    return text;
}

// The first words of a readable text and "..." when there were more; nothing without words.
std::optional<QString> firstWords(const QString &text, qsizetype maxWords)
{
    const QStringList pieces = words(text);
    if (pieces.isEmpty())
        return std::nullopt;
    QString result = pieces.mid(0, maxWords).join(u' ');
    if (pieces.size() > maxWords)
        result += QStringLiteral("...");
    return result;
}

// The readable text of a body: text runs and hint displays, each after one space, without pills,
// tags or bracketed words, white space squeezed. A name and a preview need only its first words,
// and a body can be a whole book: the text is read from the start, and `known(text)` is asked at
// growing lengths with the squeezed text read so far, cut before any bracket still open (which
// might yet remove what follows it). Its answer, once it has one, ends the reading. At the end of
// the body the whole text is known, and `known` is not asked again.
template <class Answer> class ReadableText final : public ScriptMarkupCodec::RunVisitor {
public:
    explicit ReadableText(std::function<std::optional<Answer>(const QString &)> known)
        : m_known(std::move(known))
    {
    }

    void text(QStringView text) override { append(text); }
    void speakerPill(const QUuid &) override {}
    void expressionTag(QStringView) override {}
    void pronunciationHint(QStringView display, QStringView) override { append(display); }
    bool hasEnough() const override { return m_answer.has_value(); }

    const std::optional<Answer> &answer() const { return m_answer; }
    // The whole body's readable text, once the visit ended without an answer.
    QString whole() const { return squeezed(withoutBracketedWords(m_raw)); }

private:
    void append(QStringView text)
    {
        m_raw += u' ';
        while (!text.isEmpty() && !m_answer) {
            qsizetype take = std::min(text.size(), std::max<qsizetype>(1, m_check - m_raw.size()));
            // A pair of surrogates stays whole, so that the text read so far is valid.
            if (take < text.size() && text[take - 1].isHighSurrogate() &&
                text[take].isLowSurrogate())
                ++take;
            m_raw += text.first(take);
            text = text.sliced(take);
            if (m_raw.size() >= m_check) {
                m_check *= 2;
                ask();
            }
        }
    }

    void ask()
    {
        // Every "[" before the last "]" read meets its closing bracket (or none) as it will in
        // the whole text; the first "[" after it may still open a bracketed run.
        const qsizetype lastClose = m_raw.lastIndexOf(u']');
        qsizetype certain = m_raw.indexOf(u'[', lastClose + 1);
        if (certain < 0)
            certain = m_raw.size();
        m_answer = m_known(squeezed(withoutBracketedWords(m_raw.left(certain))));
    }

    std::function<std::optional<Answer>(const QString &)> m_known;
    std::optional<Answer> m_answer;
    QString m_raw;
    qsizetype m_check = 256;
};

// Reads `markup` until `known` answers, else whole; `whole` then answers from the whole text.
template <class Answer, class Known, class Whole>
Answer readBody(const QString &markup, Known known, Whole whole)
{
    ReadableText<Answer> reader(std::move(known));
    ScriptMarkupCodec::visitRuns(markup, reader);
    if (reader.answer())
        return *reader.answer();
    return whole(reader.whole());
}

std::optional<QString> cap(const QString &text)
{
    const QString name = trimmedOfNameEnds(words(squeezed(text)).mid(0, kNameWords).join(u' '));
    if (name.isEmpty())
        return std::nullopt;
    if (graphemeCount(name) <= kNameLength)
        return name;
    const QString cut = trimmedOfNameEnds(graphemePrefix(name, kNameCutLength));
    if (cut.isEmpty())
        return std::nullopt;
    return cut + QStringLiteral("...");
}

} // namespace

bool isPlaceholder(QStringView name)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(name);
    return placeholders().contains(trimmed) || numberedScript().match(trimmed).hasMatch();
}

std::optional<QString> suggestedName(const Project &project)
{
    // What a script suggests: a name, or none (its body has no text or its first sentence makes
    // no name), and the next script is asked.
    using Suggestion = std::optional<QString>;
    const auto firstSentence = [](const QString &text) {
        qsizetype end = text.size();
        for (QChar stop : {u'.', u'?', u'!'}) {
            const qsizetype at = text.indexOf(stop);
            if (at >= 0)
                end = std::min(end, at);
        }
        return end;
    };
    const auto fromWhole = [&](const QString &text) -> Suggestion {
        if (text.isEmpty())
            return std::nullopt;
        return cap(text.left(firstSentence(text)));
    };
    // The text read so far decides once it holds a sentence end, or more words than a name
    // keeps: those words are the name's whatever follows them.
    const auto fromStart = [&](const QString &text) -> std::optional<Suggestion> {
        if (firstSentence(text) < text.size() || words(text).size() > kNameWords)
            return fromWhole(text);
        return std::nullopt;
    };
    for (const Script &script : project.scripts) {
        if (Suggestion name = readBody<Suggestion>(script.bodyMarkup, fromStart, fromWhole))
            return name;
    }
    for (const Script &script : project.scripts) {
        if (!isPlaceholder(script.name))
            return cap(script.name);
    }
    return std::nullopt;
}

std::optional<QString> preview(const Project &project)
{
    const auto fromWhole = [](const QString &text) { return firstWords(text, kPreviewWords); };
    // More words than a preview keeps: the first ones are final, and "..." follows them.
    const auto fromStart = [&](const QString &text) -> std::optional<std::optional<QString>> {
        if (words(text).size() > kPreviewWords)
            return fromWhole(text);
        return std::nullopt;
    };
    for (const Script &script : project.scripts) {
        if (auto text = readBody<std::optional<QString>>(script.bodyMarkup, fromStart, fromWhole))
            return text;
    }
    return std::nullopt;
}

} // namespace quenla::ProjectNamePolicy
