/*
 * Guesses the language of a text in two stages. A recogniser returns hypotheses with
 * probabilities, here CLD2 with its codes mapped to BCP 47 identifiers, and the service then picks
 * the strongest one that maps to a SpeechLanguage and clears a threshold. Texts that are too short
 * are turned away before the recogniser runs.
 */
#include "domain/LanguageDetectionService.h"

#include "foundation/Text.h"

#include <algorithm>
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

namespace quenla {

namespace {

// CLD2 names a few languages by older codes; recognisers elsewhere report BCP 47 identifiers.
QString bcp47Identifier(CLD2::Language language)
{
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    if (code == u"iw")
        return QStringLiteral("he");
    if (code == u"no")
        return QStringLiteral("nb");
    if (code == u"zh")
        return QStringLiteral("zh-Hans");
    return code;
}

} // namespace

std::vector<LanguageHypothesis> CLD2LanguageRecognizer::hypotheses(const QString &text,
                                                                   int maximumCount)
{
    const QByteArray utf8 = text.toUtf8();
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE,
                                   CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool isReliable = false;
    // The `true` declares plain text, so CLD2 does not look for HTML markup. The length is in
    // UTF-8 bytes, not characters.
    CLD2::ExtDetectLanguageSummary(utf8.constData(), int(utf8.size()), true, languages, percents,
                                   &textBytes, &isReliable);
    std::vector<LanguageHypothesis> result;
    for (int i = 0; i < 3 && int(result.size()) < maximumCount; ++i) {
        // Unfilled slots keep UNKNOWN_LANGUAGE or 0 percent; skipping them does not use up
        // maximumCount.
        if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0)
            continue;
        result.push_back({bcp47Identifier(languages[i]), percents[i] / 100.0});
    }
    return result;
}

LanguageDetectionService::LanguageDetectionService(std::unique_ptr<LanguageRecognizer> recognizer)
    : m_recognizer(std::move(recognizer))
{
}

LanguageDetectionService &LanguageDetectionService::shared()
{
    // Created on the first call and never deleted, so it stays usable while other static objects
    // are destroyed at exit.
    static LanguageDetectionService *service = new LanguageDetectionService();
    return *service;
}

std::optional<std::pair<SpeechLanguage, double>>
LanguageDetectionService::detectLanguageWithConfidence(const QString &text)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    const bool hasNonASCII =
        std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.unicode() > 127; });
    // Counts graphemes after trimming, so padding does not help a text over the limit. One
    // non-ASCII character lowers it for the whole text: "Où est" (6) goes on, "Ou est" does not.
    if (graphemeCount(trimmed) < (hasNonASCII ? 5 : 10))
        return std::nullopt;

    std::vector<LanguageHypothesis> hypotheses = m_recognizer->hypotheses(trimmed, 5);
    // A recogniser may answer in any order, and the loop below takes the first match; equal
    // probabilities keep the recogniser's order.
    std::stable_sort(hypotheses.begin(), hypotheses.end(),
                     [](const LanguageHypothesis &a, const LanguageHypothesis &b) {
                         return a.probability > b.probability;
                     });
    const double threshold = hasNonASCII ? 0.2 : 0.3;
    for (const LanguageHypothesis &hypothesis : hypotheses) {
        const auto language = speechLanguageFromRecognizedLanguage(hypothesis.language);
        // A language the application does not know is passed over rather than ending the search:
        // for ASCII text, an unknown one at 0.6 and a known one at 0.35 give the second. Exactly
        // 0.3 is not enough.
        if (language && hypothesis.probability > threshold)
            return std::make_pair(*language, hypothesis.probability);
    }
    return std::nullopt;
}

} // namespace quenla
