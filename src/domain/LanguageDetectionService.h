#pragma once

#include "domain/SpeechLanguage.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenla {

// One guess of a language recogniser: a BCP 47 identifier ("en", "zh-Hans") and its probability.
struct LanguageHypothesis {
    QString language;
    double probability = 0;

    bool operator==(const LanguageHypothesis &) const = default;
};

// What the detector needs of a recogniser: its hypotheses for one text, in any order.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    virtual std::vector<LanguageHypothesis> hypotheses(const QString &text, int maximumCount) = 0;
};

// The recogniser on CLD2. CLD2 reports at most three languages with the percentage of the text
// each covers; that share is the hypothesis's probability.
class CLD2LanguageRecognizer : public LanguageRecognizer {
public:
    std::vector<LanguageHypothesis> hypotheses(const QString &text, int maximumCount) override;
};

// Guesses the language of a text the user types, so that the composer can suggest switching.
// Not reentrant: callers run one detection at a time (any thread).
class LanguageDetectionService {
public:
    explicit LanguageDetectionService(std::unique_ptr<LanguageRecognizer> recognizer =
                                          std::make_unique<CLD2LanguageRecognizer>());

    static LanguageDetectionService &shared();

    // Nothing for texts shorter than 10 characters (5 when not pure ASCII), otherwise the most
    // probable known language above 0.3 (0.2 for non-ASCII text) with its probability.
    std::optional<std::pair<SpeechLanguage, double>>
    detectLanguageWithConfidence(const QString &text);

private:
    std::unique_ptr<LanguageRecognizer> m_recognizer;
};

} // namespace quenla
