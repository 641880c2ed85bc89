#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quenla::KokoroText {

// The text and audio rules of the Kokoro speech service. Pure functions; counts are in grapheme
// clusters.

// Canonical composition, ASCII dashes, quotes and dots, line breaks made uniform, format
// characters dropped, lines joined into paragraphs (one LF between paragraphs), single spaces.
QString preprocessTextForTTS(const QString &text);

// Sentences of at most 200 characters, cut after sentence enders and their closing quotes and
// brackets. A point after one of the known abbreviations ("Dr.", "etc.") does not end a sentence,
// and ".", "!" and "?" end one only when whitespace or the end of the text follows them, so
// "3.5" and "e.g." stay whole.
QStringList splitIntoSentences(const QString &text);

// Cuts a sentence longer than `maxLength` characters after the most preferred break character
// (". ? ! ; : ," then space) inside each window, or hard at the window's end.
QStringList splitLongSentence(const QString &sentence, int maxLength);

// Whether one sentence's audio is the engine's error tone: a steady tone of about 880 Hz that the
// engine gives for text it cannot phonemise. Only audio that passes the tonal test counts, however
// long it is; `originalTextLength` is not consulted.
bool containsErrorTone(const std::vector<float> &samples, qsizetype originalTextLength);

// Linear fade-out over the last fadeLength × sampleRate samples: the first faded sample keeps its
// value, the last is scaled by 1/n.
std::vector<float> applyFadeOut(std::vector<float> samples, float fadeLength, int sampleRate);

} // namespace quenla::KokoroText
