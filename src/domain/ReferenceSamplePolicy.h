#pragma once

#include <QString>

#include <optional>

namespace quenla {

// The bounds within which a cloning model accepts a reference sample. Never stored.
struct ReferenceSamplePolicy {
    double minimumSeconds = 0;
    double recommendedMinimumSeconds = 0;
    double recommendedMaximumSeconds = 0;
    std::optional<double> maximumSeconds;
    bool requiresTranscript = false;
    // The sample must be longer than the minimum, not merely as long.
    bool minimumIsExclusive = false;

    bool operator==(const ReferenceSamplePolicy &) const = default;

    // The refusal of a sample that breaks a hard rule, or nothing when it passes.
    std::optional<QString> validationMessage(std::optional<double> duration,
                                             const std::optional<QString> &transcript,
                                             const QString &modelName,
                                             const std::optional<QString> &profileName) const;

    // "the “Anna” voice sample", or "this voice sample" for a blank or missing name.
    static QString sampleSubject(const std::optional<QString> &profileName);
    // The subject, followed by " is 7.5s long" when a duration is given.
    static QString sampleDescription(const std::optional<QString> &profileName,
                                     std::optional<double> duration);
    // A measured length: "7.5s" below a minute, "1m 15s" from a minute on.
    static QString formattedMeasuredDuration(double seconds);
    // A policy bound: "3 seconds", "1 minute 1 second", "2 minutes".
    static QString formattedDuration(double seconds);
    // "10–30 seconds".
    static QString formattedRange(double minimum, double maximum);
    // The first character upper-cased, the rest unchanged.
    static QString sentenceCased(const QString &text);
};

} // namespace quenla
