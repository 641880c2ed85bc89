/*
 * Words the sentences a generation left out for the user, and stores them as JSON. readyText
 * appends the text of omittedSentencesText, which quotes each sentence through quotedSentence.
 */
#include "domain/SpeechGenerationResult.h"

#include "foundation/Text.h"

#include <QStringList>

namespace quenla {

namespace {

constexpr qsizetype kQuotedCharacters = 80;

QString quotedSentence(const QString &text)
{
    // The prefix counts graphemes but size() counts UTF-16 units, so only comparing the two sizes
    // shows whether something was cut. Eighty emoji of two units each stay whole at 160 units; 81
    // letters become 80 and an ellipsis.
    QString shown = graphemePrefix(text, kQuotedCharacters);
    if (shown.size() < text.size())
        shown += QChar(0x2026);
    return QChar(0x201C) + shown + QChar(0x201D);
}

} // namespace

QJsonValue toJson(const OmittedSentence &sentence)
{
    JsonObjectWriter writer;
    writer.set(u"text", sentence.text).set(u"reason", sentence.reason);
    return writer;
}

template <> OmittedSentence fromJson<OmittedSentence>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    // Without a stored reason the sentence still loads, and its text then shows no brackets.
    return {reader.require<QString>(u"text"), reader.value<QString>(u"reason", QString())};
}

QString omittedSentencesText(const std::vector<OmittedSentence> &omitted)
{
    if (omitted.empty())
        return {};
    // Two items give, for example, "2 sentences could not be spoken: “A” (too long); “B”".
    QStringList sentences;
    for (const OmittedSentence &sentence : omitted) {
        QString item = quotedSentence(sentence.text);
        if (!sentence.reason.isEmpty())
            item += QStringLiteral(" (") + sentence.reason + u')';
        sentences << item;
    }
    const QString count = omitted.size() == 1
                              ? QStringLiteral("1 sentence")
                              : QString::number(omitted.size()) + QStringLiteral(" sentences");
    return count + QStringLiteral(" could not be spoken: ") + sentences.join(QStringLiteral("; "));
}

QString readyText(const QString &ready, const std::vector<OmittedSentence> &omitted)
{
    if (omitted.empty())
        return ready;
    return ready + QStringLiteral(". ") + omittedSentencesText(omitted);
}

} // namespace quenla
