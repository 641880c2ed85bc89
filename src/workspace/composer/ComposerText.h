#pragma once

#include "domain/SpeechModelFeatures.h"
#include "workspace/window/NavigationItem.h"

#include <QString>

namespace quenla::ComposerRules {

// What "Try a Sample" writes into an empty text.
QString sampleText();

// Characters as a reader sees them (grapheme clusters).
qsizetype characterCount(const QString &text);
// Runs of characters between whitespace and line breaks.
qsizetype wordCount(const QString &text);
// Seconds a text of `words` words takes to speak, at 0.42 s a word.
double estimatedSeconds(qsizetype words);
// "~59s" below a minute, "~1m 0s" from a minute on; seconds are truncated, never rounded.
QString estimatedDuration(qsizetype words);
// Every "[" counts, closed or not.
qsizetype expressionTagCount(const QString &text);
// "11 chars · 2 words · ~0s".
QString countsLine(const QString &text);
// "1 tag", "3 tags".
QString tagCounterText(qsizetype count);

// The editor's placeholder while the text is empty; the first matching rule wins.
QString placeholder(bool cloneNeedsVoice, ContentViewWorkspaceMode mode,
                    const SpeechModelFeatures &features);
// The "Create Speech" card above an exactly empty text in the write mode.
bool showsEmptyState(const QString &text, ContentViewWorkspaceMode mode);

// The hint under the voice-design preview text: 5 to 12 seconds (inclusive) is good.
struct LengthHint {
    enum class Band { good, tooShort, tooLong };
    Band band = Band::tooShort;
    QString symbol;
    QString message;
    // "~5s": the estimate rounded to whole seconds.
    QString estimate;

    bool operator==(const LengthHint &) const = default;
};
LengthHint voiceDesignLengthHint(qsizetype words);

} // namespace quenla::ComposerRules
