#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla {

class AutomationEngine;
class AutomationListings;
class SettingsService;

// One audio file for one item of a generate or batch job: the item checked against its request,
// the settings and the catalogue, spoken by the engine and written as WAV or M4A through a hidden
// sibling of the destination.
class AutomationGenerator {
public:
    // `lifetime` is the object whose end ends every generation in flight: none of them touches
    // this generator after it has gone.
    AutomationGenerator(AutomationEngine &engine, SettingsService &settings,
                        const AutomationListings &listings, QObject &lifetime);

    // The file written, and the sentences of the item's text that it does not hold.
    struct Generated {
        QuenlaAutomationArtifact artifact;
        std::vector<OmittedSentence> omittedSentences;
    };

    // `snapshot` gets the "Generating with …" message and is written before the engine speaks.
    QCoro::Task<Generated> generate(QuenlaAutomationBatchItem item, QuenlaAutomationRequest request,
                                    QuenlaAutomationJobSnapshot &snapshot);

    // A client's path made absolute against its root and with its links resolved (for an output,
    // those of its folder); an "mcp" client stays inside its root.
    static QString resolvePath(const QString &path, const std::optional<QString> &rootPath,
                               QuenlaAutomationClient client, bool output);
    // Nothing when no language is asked for.
    static std::optional<SpeechLanguage> parseLanguage(const std::optional<QString> &language,
                                                       const SpeechModelDescriptor &model);

private:
    AutomationEngine &m_engine;
    SettingsService &m_settings;
    const AutomationListings &m_listings;
    QObject &m_lifetime;
};

} // namespace quenla
