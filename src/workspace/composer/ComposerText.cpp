/*
 * Supplies the composer's wording and figures for the text being written: counts, spoken length,
 * placeholder and the length hint of the voice-design mode. The durations all start from a word
 * count passed through estimatedSeconds, so its rate governs both the counts line and the hint.
 * The functions hold no state.
 */
#include "workspace/composer/ComposerText.h"

#include "foundation/Text.h"

#include <cmath>

namespace quenla::ComposerRules {

QString sampleText()
{
    return QStringLiteral("Welcome to Quenla. Choose a voice, adjust the pace, and generate "
                          "private speech directly on your computer.");
}

qsizetype characterCount(const QString &text)
{
    return graphemeCount(text);
}

qsizetype wordCount(const QString &text)
{
    // The qualified name is needed: a plain wordCount would find this function again and recurse
    // without end.
    return quenla::wordCount(text);
}

double estimatedSeconds(qsizetype words)
{
    return static_cast<double>(words) * 0.42;
}

QString estimatedDuration(qsizetype words)
{
    const double seconds = estimatedSeconds(words);
    // Compares the untruncated seconds: 142 words give 59.64 s and "~59s", 143 give 60.06 s and
    // "~1m 0s", 155 give 65.1 s and "~1m 5s".
    if (seconds < 60)
        return QStringLiteral("~%1s").arg(static_cast<qint64>(seconds));
    return QStringLiteral("~%1m %2s")
        .arg(static_cast<qint64>(seconds / 60))
        .arg(static_cast<qint64>(std::fmod(seconds, 60.0)));
}

qsizetype expressionTagCount(const QString &text)
{
    // Nothing is parsed, so "[laugh] [" gives 2 and events written in parentheses are not counted.
    return text.count(u'[');
}

QString countsLine(const QString &text)
{
    const qsizetype words = wordCount(text);
    return QStringLiteral("%1 chars · %2 words · %3")
        .arg(characterCount(text))
        .arg(words)
        .arg(estimatedDuration(words));
}

QString tagCounterText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 tag") : QStringLiteral("%1 tags").arg(count);
}

QString placeholder(bool cloneNeedsVoice, ContentViewWorkspaceMode mode,
                    const SpeechModelFeatures &features)
{
    // The missing voice and the design mode come before the model's features, so a Fish model in
    // the design mode still gets the advice on length.
    if (cloneNeedsVoice)
        return QStringLiteral("Select a voice above, then enter text here…");
    if (mode == ContentViewWorkspaceMode::voiceDesign)
        return QStringLiteral("Write 12–25 words (about 5–10 seconds of audio). You'll be able to "
                              "save this voice as a reusable clone after you generate.");
    if (features.supportsFishControls)
        return QStringLiteral("Type text here… use [tags] for expression control");
    if (features.supportsChatterboxTurboTags)
        return QStringLiteral("Type text here… add [laugh] or [sigh] for natural reactions");
    if (features.supportsBreezeControls)
        return QStringLiteral(
            "Type text here… add (laugh) or (sigh) for vocal events, or [笑] in Chinese");
    return QStringLiteral("Start typing or paste text...");
}

bool showsEmptyState(const QString &text, ContentViewWorkspaceMode mode)
{
    // Not a blank test: a single space already hides the card.
    return text.isEmpty() && mode == ContentViewWorkspaceMode::write;
}

LengthHint voiceDesignLengthHint(qsizetype words)
{
    const double seconds = estimatedSeconds(words);
    LengthHint hint;
    hint.estimate = QString::asprintf("~%.0fs", seconds);
    // The band comes from the unrounded seconds while the label is rounded, so the two can part at
    // the edges. 11 words give 4.62 s, which reads "~5s" but is too short; 12 give 5.04 s and are
    // good. 28 words give 11.76 s and are still good; 29 give 12.18 s, which also reads "~12s" but
    // is too long.
    if (seconds >= 5 && seconds <= 12) {
        hint.band = LengthHint::Band::good;
        hint.symbol = QStringLiteral("checkmark.circle.fill");
        hint.message = QStringLiteral("Good length for a reusable voice clone.");
    } else if (seconds < 5) {
        hint.band = LengthHint::Band::tooShort;
        hint.symbol = QStringLiteral("info.circle.fill");
        hint.message = QStringLiteral(
            "Write more — aim for 5–10 seconds of audio for a reusable voice clone.");
    } else {
        hint.band = LengthHint::Band::tooLong;
        hint.symbol = QStringLiteral("info.circle.fill");
        hint.message = QStringLiteral("Long clip — 5–10 seconds usually clones best.");
    }
    return hint;
}

} // namespace quenla::ComposerRules
