/*
 * Checks a reference sample against a model's limits and words the refusal. validationMessage
 * tests the transcript first, then the shortest and the longest length, and returns the first
 * failure; the static helpers build the phrases it joins. Measured lengths and policy bounds are
 * formatted differently: a sample keeps its tenths below a minute, a bound is spelled out in whole
 * seconds.
 */
#include "domain/ReferenceSamplePolicy.h"

#include "foundation/Text.h"

#include <cmath>

namespace quenla {

namespace {

// Whole seconds, halves away from zero.
long long roundedSeconds(double seconds)
{
    return std::llround(seconds);
}

QString countOf(long long count, const char *singular, const char *plural)
{
    if (count == 1)
        return QStringLiteral("1 ") + QString::fromLatin1(singular);
    return QString::number(count) + u' ' + QString::fromLatin1(plural);
}

} // namespace

QString ReferenceSamplePolicy::sampleSubject(const std::optional<QString> &profileName)
{
    if (const auto name = nilIfBlank(profileName))
        return QStringLiteral("the \u201C") + *name + QStringLiteral("\u201D voice sample");
    return QStringLiteral("this voice sample");
}

QString ReferenceSamplePolicy::sampleDescription(const std::optional<QString> &profileName,
                                                 std::optional<double> duration)
{
    QString text = sampleSubject(profileName);
    if (duration)
        text +=
            QStringLiteral(" is ") + formattedMeasuredDuration(*duration) + QStringLiteral(" long");
    return text;
}

QString ReferenceSamplePolicy::formattedMeasuredDuration(double seconds)
{
    if (seconds < 60)
        return QString::asprintf("%.1fs", seconds);
    // Rounded before it is split, so that the seconds never reach 60: 119.6 becomes 120 and reads
    // "2m 0s", not "1m 60s".
    const long long whole = roundedSeconds(seconds);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString ReferenceSamplePolicy::formattedDuration(double seconds)
{
    // Rounding comes before the comparison, so 59.6 reads "1 minute" rather than "60 seconds".
    const long long whole = roundedSeconds(seconds);
    if (whole < 60)
        return countOf(whole, "second", "seconds");
    const long long minutes = whole / 60;
    const long long rest = whole % 60;
    QString text = countOf(minutes, "minute", "minutes");
    // Zero seconds are dropped after whole minutes: 120 gives "2 minutes", 61 gives "1 minute 1
    // second".
    if (rest != 0)
        text += u' ' + countOf(rest, "second", "seconds");
    return text;
}

QString ReferenceSamplePolicy::formattedRange(double minimum, double maximum)
{
    return QStringLiteral("%1\u2013%2 seconds")
        .arg(roundedSeconds(minimum))
        .arg(roundedSeconds(maximum));
}

QString ReferenceSamplePolicy::sentenceCased(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A whole grapheme is taken, so a surrogate pair or a letter with combining marks is not cut
    // apart. The rest is found by the length before upper-casing, which can change it: "ßa"
    // becomes "SSa".
    const QString first = graphemePrefix(text, 1);
    return first.toUpper() + text.mid(first.size());
}

std::optional<QString> ReferenceSamplePolicy::validationMessage(
    std::optional<double> duration, const std::optional<QString> &transcript,
    const QString &modelName, const std::optional<QString> &profileName) const
{
    const QString subject = sampleSubject(profileName);
    // Comes before the length checks, so a required transcript is asked for even when the duration
    // is unknown. A blank transcript counts as none.
    if (requiresTranscript && !nilIfBlank(transcript))
        return modelName + QStringLiteral(" needs the exact spoken transcript for ") + subject +
               QStringLiteral(
                   ". Edit it in My Voices or choose a sample that includes a transcript.");
    // An unknown length cannot break a bound, so the sample passes.
    if (!duration)
        return std::nullopt;

    const QString described = sampleDescription(profileName, duration);
    // With a minimum of 3, a sample of exactly 3.0 seconds passes when the bound is inclusive and
    // fails when it is exclusive. The wording below follows the same flag, "at least" or "more
    // than".
    const bool tooShort =
        minimumIsExclusive ? *duration <= minimumSeconds : *duration < minimumSeconds;
    if (tooShort)
        return modelName + QStringLiteral(" needs ") +
               (minimumIsExclusive ? QStringLiteral("more than") : QStringLiteral("at least")) +
               u' ' + formattedDuration(minimumSeconds) + QStringLiteral(" of reference audio; ") +
               described + u'.';
    // The maximum itself is allowed, and no maximum means no upper limit. The recommended bounds
    // play no part in the refusal.
    if (maximumSeconds && *duration > *maximumSeconds)
        return QStringLiteral("Quenla limits ") + modelName +
               QStringLiteral(" reference audio to ") + formattedDuration(*maximumSeconds) +
               QStringLiteral(" for reliable local generation; ") + described +
               QStringLiteral(". Trim this sample and try again.");
    return std::nullopt;
}

} // namespace quenla
