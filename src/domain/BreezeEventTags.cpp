/*
 * Holds the event tags offered for English and Chinese, and rewrites bracketed English events in a
 * text. The rewriting pattern is built from the English list itself, so a tag added there is also
 * recognised in normalizedText, while the Chinese list plays no part in it.
 */
#include "domain/BreezeEventTags.h"

#include <QRegularExpression>

namespace quenla::BreezeEventTags {

using FishExpressionTags::makeTag;

const std::vector<Tag> &englishEvents()
{
    static const std::vector<Tag> tags{
        makeTag(QStringLiteral("laugh"), QStringLiteral("Laughing")),
        makeTag(QStringLiteral("sigh"), QStringLiteral("Exhale with emotion")),
        makeTag(QStringLiteral("cough"), QStringLiteral("Coughing sound")),
        makeTag(QStringLiteral("clears throat"), QStringLiteral("Throat clear")),
    };
    return tags;
}

const std::vector<Tag> &chineseEvents()
{
    static const std::vector<Tag> tags{
        makeTag(QStringLiteral("\u7B11"), QStringLiteral("Laughing")),
        makeTag(QStringLiteral("\u53F9\u6C14"), QStringLiteral("Sigh")),
        makeTag(QStringLiteral("\u54B3\u55FD"), QStringLiteral("Coughing sound")),
        makeTag(QStringLiteral("\u6E05\u55D3\u5B50"), QStringLiteral("Throat clear")),
    };
    return tags;
}

QString normalizedText(const QString &text)
{
    // Compiled once, on the first call. The ids are escaped to match literally, and the optional
    // spaces sit outside the captured group, so "[ Laugh ]" captures just "Laugh".
    static const QRegularExpression pattern = [] {
        QStringList words;
        for (const Tag &tag : englishEvents())
            words << QRegularExpression::escape(tag.id);
        return QRegularExpression(QStringLiteral("\\[\\s*(") + words.join(u'|') +
                                      QStringLiteral(")\\s*\\]"),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
    }();
    if (!pattern.isValid())
        return text;

    // The offsets refer to the original text, so the matches are all gathered before the copy is
    // changed.
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.push_back(it.next());
    QString result = text;
    // From the last match to the first, so that earlier offsets stay valid.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        // The replacement can be shorter than the match: "[ laugh ]" has 9 characters, "(laugh)"
        // has 7, which shifts whatever follows.
        result.replace(it->capturedStart(0), it->capturedLength(0),
                       u'(' + it->captured(1).toLower() + u')');
    }
    return result;
}

} // namespace quenla::BreezeEventTags
