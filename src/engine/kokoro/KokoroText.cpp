/*
 * Turns raw text into short sentences for speech, and checks and fades the float samples of spoken
 * audio. splitIntoSentences() cleans its input through preprocessTextForTTS() and hands sentences
 * over 200 clusters to splitLongSentence(). The splitting relies on that cleaning: a LF then
 * stands only between paragraphs, and other whitespace has become single spaces. The two audio
 * functions work on samples alone and do not depend on the text functions or on each other.
 */
#include "engine/kokoro/KokoroText.h"

#include "foundation/Logging.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quenla::KokoroText {

namespace {

const QStringList kSentenceEnders = {QStringLiteral("."),      QStringLiteral("!"),
                                     QStringLiteral("?"),      QStringLiteral("\u3002"),
                                     QStringLiteral("\uFF01"), QStringLiteral("\uFF1F"),
                                     QStringLiteral("\u0964"), QStringLiteral("\u0965")};
const QStringList kClosingCharacters = {QStringLiteral("\""), QStringLiteral("'"),
                                        QStringLiteral(")"), QStringLiteral("\u201D"),
                                        QStringLiteral("\u2019")};
// Lower case and without points, because the lookup lowers the last word and removes its points
// first.
const QStringList kAbbreviations = {"mr", "mrs", "ms",  "dr",  "prof", "sr",
                                    "jr", "vs",  "etc", "inc", "ltd",  "co"};
// The order is the preference: splitLongSentence() tries the next entry only when the window holds
// none of the one before.
const QStringList kLongSentenceBreaks = {".", "?", "!", ";", ":", ",", " "};
constexpr int kMaximumSentenceLength = 200;
constexpr double kSampleRate = 24000.0;

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Latin sentence marks need whitespace after them; the ideographic and Devanagari marks end a
// sentence where they stand, as those scripts do not put spaces between sentences.
bool needsFollowingWhitespace(const QString &ender)
{
    return ender == u"." || ender == u"!" || ender == u"?";
}

bool isBreakingWhitespace(const QString &cluster)
{
    return cluster == u" " || cluster == u"\t" || cluster == u"\n";
}

} // namespace

QString preprocessTextForTTS(const QString &input)
{
    QString text = input.normalized(QString::NormalizationForm_C);
    // Applied from top to bottom, so CR LF must come before the lone CR; otherwise one Windows
    // line break would become two LFs, which reads as a blank line and starts a new paragraph. The
    // ligatures and the ellipsis need entries of their own because canonical composition leaves
    // them as they are.
    static const std::vector<std::pair<QString, QString>> replacements = {
        {QStringLiteral("\u2013"), QStringLiteral("-")},
        {QStringLiteral("\u2014"), QStringLiteral("-")},
        {QStringLiteral("\u2212"), QStringLiteral("-")},
        {QStringLiteral("\u2010"), QStringLiteral("-")},
        {QStringLiteral("\u2011"), QStringLiteral("-")},
        {QStringLiteral("\u2012"), QStringLiteral("-")},
        {QStringLiteral("\u2015"), QStringLiteral("-")},
        {QStringLiteral("\u201C"), QStringLiteral("\"")},
        {QStringLiteral("\u201D"), QStringLiteral("\"")},
        {QStringLiteral("\u201E"), QStringLiteral("\"")},
        {QStringLiteral("\u2018"), QStringLiteral("'")},
        {QStringLiteral("\u2019"), QStringLiteral("'")},
        {QStringLiteral("\u201A"), QStringLiteral("'")},
        {QStringLiteral("\u2032"), QStringLiteral("'")},
        {QStringLiteral("\u2026"), QStringLiteral("...")},
        {QStringLiteral("\uFB00"), QStringLiteral("ff")},
        {QStringLiteral("\uFB01"), QStringLiteral("fi")},
        {QStringLiteral("\uFB02"), QStringLiteral("fl")},
        {QStringLiteral("\uFB03"), QStringLiteral("ffi")},
        {QStringLiteral("\uFB04"), QStringLiteral("ffl")},
        {QStringLiteral("\uFB05"), QStringLiteral("st")},
        {QStringLiteral("\uFB06"), QStringLiteral("st")},
        {QStringLiteral("\r\n"), QStringLiteral("\n")},
        {QStringLiteral("\r"), QStringLiteral("\n")},
        {QStringLiteral("\u2029"), QStringLiteral("\n\n")},
        {QStringLiteral("\u2028"), QStringLiteral("\n")},
        {QStringLiteral("\u0085"), QStringLiteral("\n")},
    };
    for (const auto &[from, to] : replacements)
        text.replace(from, to);

    QString scalars;
    scalars.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        // LF is tested first because it also counts as white space and would become a space below,
        // losing the paragraph breaks.
        if (c == U'\n')
            scalars.append(u'\n');
        else if (u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR)
            continue;
        else if (u_isUWhiteSpace(static_cast<UChar32>(c)))
            scalars.append(u' ');
        else
            scalars.append(QString::fromUcs4(&c, 1));
    }

    // A blank line ends a paragraph, while a single LF is only a wrapped line and becomes a space:
    // "a\nb\n\nc" gives "a b\nc".
    QStringList paragraphs;
    QStringList current;
    for (const QString &line : scalars.split(u'\n')) {
        const QString trimmed = trimmedSpacesAndTabs(line);
        if (trimmed.isEmpty()) {
            if (!current.isEmpty())
                paragraphs << current.join(u' ');
            current.clear();
        } else {
            current << trimmed;
        }
    }
    if (!current.isEmpty())
        paragraphs << current.join(u' ');
    QString joined = paragraphs.join(u'\n');
    // One pass only halves a run of spaces (four become two), so it repeats until no pair is left.
    while (joined.contains(QStringLiteral("  ")))
        joined.replace(QStringLiteral("  "), QStringLiteral(" "));
    return joined;
}

QStringList splitIntoSentences(const QString &text)
{
    const QString cleaned = preprocessTextForTTS(text);
    const std::vector<QString> clusters = graphemes(cleaned);
    QStringList sentences;
    QString current;
    auto flush = [&] {
        const QString trimmed = trimmedSpacesAndTabs(current);
        if (!trimmed.isEmpty())
            sentences << trimmed;
        current.clear();
    };

    // Walks the clusters and collects them in `current`; a paragraph break or an accepted sentence
    // end flushes it. An ender that is turned down stays in `current` and the sentence goes on.
    for (size_t i = 0; i < clusters.size(); ++i) {
        const QString &cluster = clusters[i];
        if (cluster == u"\n") {
            flush();
            continue;
        }
        current += cluster;
        if (!kSentenceEnders.contains(cluster))
            continue;
        // For "Ask Dr." the last word is "dr." and, with its point removed, "dr", which is in the
        // list, so the sentence continues.
        const QStringList words = trimmedSpacesAndTabs(current).split(u' ', Qt::SkipEmptyParts);
        QString lastWord = words.isEmpty() ? QString() : words.last().toLower();
        lastWord.remove(u'.');
        if (kAbbreviations.contains(lastWord))
            continue;
        // Takes in the whole run of enders and closing marks, so that "Wait..." or "Go!" with its
        // closing quote stays in one piece. The boundary is judged after that run: in "3.5" the
        // next cluster is "5", so the point ends nothing.
        size_t end = i + 1;
        while (end < clusters.size() && (kSentenceEnders.contains(clusters[end]) ||
                                         kClosingCharacters.contains(clusters[end])))
            ++end;
        const bool atBoundary = end == clusters.size() || isBreakingWhitespace(clusters[end]);
        if (needsFollowingWhitespace(cluster) && !atBoundary)
            continue;
        for (size_t j = i + 1; j < end; ++j)
            current += clusters[j];
        // The loop's own increment then moves on to the first cluster after the run.
        i = end - 1;
        flush();
    }
    // Keeps a last sentence that has no ender, or that ends in an abbreviation.
    flush();
    // Empty or blank input yields one empty string, so callers get a list with at least one entry.
    if (sentences.isEmpty())
        sentences << cleaned;

    QStringList result;
    for (const QString &sentence : std::as_const(sentences)) {
        if (graphemeCount(sentence) > kMaximumSentenceLength)
            result << splitLongSentence(sentence, kMaximumSentenceLength);
        else
            result << sentence;
    }
    return result;
}

// Needs a `maxLength` of at least 1: each pass then takes at least one cluster off `remaining`,
// which is what ends the loop.
QStringList splitLongSentence(const QString &sentence, int maxLength)
{
    const qsizetype length = graphemeCount(sentence);
    if (length <= maxLength)
        return {sentence};
    QStringList pieces;
    QString remaining = sentence;
    while (graphemeCount(remaining) > maxLength) {
        const std::vector<QString> window = graphemes(graphemePrefix(remaining, maxLength));
        qsizetype cut = static_cast<qsizetype>(window.size());
        for (const QString &breakCharacter : kLongSentenceBreaks) {
            // Searches backwards for the last occurrence in the window. The distance to rend() is
            // its index plus one, so the break character stays with the left piece: a comma at
            // index 2 gives a cut of 3. A full stop early in the window still wins over a comma
            // near its end.
            const auto found = std::find(window.rbegin(), window.rend(), breakCharacter);
            if (found != window.rend()) {
                cut = static_cast<qsizetype>(window.rend() - found);
                break;
            }
        }
        const QString piece = trimmedSpacesAndTabs(graphemePrefix(remaining, cut));
        if (!piece.isEmpty())
            pieces << piece;
        remaining = trimmedSpacesAndTabs(graphemeMid(remaining, cut));
    }
    if (!remaining.isEmpty())
        pieces << remaining;
    qCInfo(lcKokoroTTS, "Split long sentence (%lld chars) into %lld chunks",
           static_cast<long long>(length), static_cast<long long>(pieces.size()));
    return pieces;
}

bool containsErrorTone(const std::vector<float> &samples, qsizetype)
{
    const qint64 n = static_cast<qint64>(samples.size());
    if (n <= 1000)
        return false;
    // Measures a stretch from the first quarter on, at most 0.2 s long, away from both ends of the
    // audio. As n/4 + n/2 never exceeds n, the window stays inside the samples.
    const qint64 windowLength = std::min<qint64>(n / 2, 4800);
    const qint64 start = n / 4;
    qint64 crossings = 0;
    for (qint64 i = start + 1; i < start + windowLength; ++i) {
        const float a = samples[i - 1];
        const float b = samples[i];
        if ((a >= 0 && b < 0) || (a < 0 && b >= 0))
            ++crossings;
    }
    // Two sign changes make one cycle. For 24,000 samples the window is 4,800, or 0.2 s; 352
    // crossings are 176 cycles, hence 880 Hz.
    const double frequency = static_cast<double>(crossings / 2) / (windowLength / kSampleRate);
    if (!(frequency > 780 && frequency < 980))
        return false;
    float sum = 0;
    float peak = 0;
    for (qint64 i = start; i < start + windowLength; ++i) {
        sum += samples[i];
        peak = std::max(peak, std::abs(samples[i]));
    }
    const float mean = sum / static_cast<float>(windowLength);
    float squares = 0;
    for (qint64 i = start; i < start + windowLength; ++i)
        squares += (samples[i] - mean) * (samples[i] - mean);
    const float variance = squares / static_cast<float>(windowLength);
    // Compares the signal's power with its squared peak, which tells a steady wave from speech of
    // a similar pitch: a pure sine gives about 0.5, while a few sharp peaks in quiet audio give a
    // value near 0. The small constant keeps the divisor above zero.
    const float ratio = variance / (peak * peak + 0.0001f);
    const bool tonal = ratio > 0.15f && ratio < 0.7f && peak > 0.05f && peak < 0.95f;
    if (!tonal)
        return false;
    // Only adds a log line for lengths from 4,701 to 4,899 samples; the result does not depend on
    // it.
    if (std::abs(n - 4800) <= 99)
        qCCritical(lcKokoroTTS, "Detected likely error tone: exactly %lld samples (%.2fs)",
                   static_cast<long long>(n), n / kSampleRate);
    qCCritical(lcKokoroTTS, "Detected error tone: freq=%.0fHz, amp=%.2f, samples=%lld", frequency,
               peak, static_cast<long long>(n));
    return true;
}

std::vector<float> applyFadeOut(std::vector<float> samples, float fadeLength, int sampleRate)
{
    // Written as a negated comparison so that a NaN length also returns the samples unchanged.
    if (!(fadeLength > 0) || samples.empty())
        return samples;
    const float product = fadeLength * static_cast<float>(sampleRate);
    if (!std::isfinite(product) || product < 1)
        return samples;
    const qint64 count = static_cast<qint64>(samples.size());
    // A fade longer than the audio is shortened to cover all of it. With n = 4 the factors are 1,
    // 0.75, 0.5 and 0.25.
    const qint64 n = std::min<qint64>(static_cast<qint64>(product), count);
    const qint64 start = count - n;
    for (qint64 k = 0; k < n; ++k)
        samples[start + k] *= static_cast<float>(n - k) / static_cast<float>(n);
    return samples;
}

} // namespace quenla::KokoroText
