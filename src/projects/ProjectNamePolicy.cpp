#include "projects/ProjectNamePolicy.h"

#include "foundation/Text.h"
#include "projects/Project.h"
#include "projects/ScriptMarkupCodec.h"

#include <QRegularExpression>
#include <QStringList>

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

// The readable text of a body: text runs and hint displays, without pills, tags or bracketed
// words; with a word limit, the first words and "..." when there were more.
std::optional<QString> bodyText(const QString &markup, std::optional<qsizetype> maxWords)
{
    QString text;
    for (const ScriptDocument::Run &run : ScriptMarkupCodec::decode(markup).runs) {
        if (const auto *plain = run.asText()) {
            text += u' ';
            text += plain->text;
        } else if (const auto *hint = run.asPronunciationHint()) {
            text += u' ';
            text += hint->display;
        }
    }
    static const QRegularExpression bracketed(QStringLiteral("\\[[^\\]]+\\]"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    text.replace(bracketed, QStringLiteral(" "));
    text = squeezed(text);
    if (text.isEmpty())
        return std::nullopt;
    if (!maxWords)
        return text;
    const QStringList pieces = words(text);
    if (pieces.isEmpty())
        return std::nullopt;
    QString result = pieces.mid(0, *maxWords).join(u' ');
    if (pieces.size() > *maxWords)
        result += QStringLiteral("...");
    return result;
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
    for (const Script &script : project.scripts) {
        if (const auto text = bodyText(script.bodyMarkup, std::nullopt)) {
            qsizetype end = text->size();
            for (QChar stop : {u'.', u'?', u'!'}) {
                const qsizetype at = text->indexOf(stop);
                if (at >= 0)
                    end = std::min(end, at);
            }
            if (auto name = cap(text->left(end)))
                return name;
        }
    }
    for (const Script &script : project.scripts) {
        if (!isPlaceholder(script.name))
            return cap(script.name);
    }
    return std::nullopt;
}

std::optional<QString> preview(const Project &project)
{
    for (const Script &script : project.scripts) {
        if (auto text = bodyText(script.bodyMarkup, kPreviewWords))
            return text;
    }
    return std::nullopt;
}

} // namespace quenla::ProjectNamePolicy
