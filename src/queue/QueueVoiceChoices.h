#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quenla {

class SpeechEngineManager;

// The models, voices and voice samples a queue item can be spoken with, read from the engine
// manager's current state: a request fitted to its model, the labels of voices and models, the
// models an item's editor offers and its ordered voice samples. Lives on the GUI thread.
class QueueVoiceChoices : public QObject {
    Q_OBJECT

public:
    // The engine manager must outlive the choices.
    explicit QueueVoiceChoices(SpeechEngineManager &speechEngineManager, QObject *parent = nullptr);

    SpeechEngineManager &speechEngineManager() const { return m_speechEngineManager; }

    // The request fitted to its model, after switching it to `modelID` when one is given.
    SpeechGenerationRequest normalizedRequest(const SpeechGenerationRequest &request,
                                              const std::optional<QString> &modelID = {}) const;
    QString voiceLabel(const SpeechGenerationRequest &request) const;
    // The catalogue's name of a model, the id itself for a model the catalogue does not have.
    QString modelName(const QString &modelID) const;
    // Bundled and installed models in catalogue order.
    std::vector<SpeechModelDescriptor> editableModels() const;
    // The engine manager's voice samples as an item's editor offers them: imported ones first,
    // then the shipped demos, then any temporary one, each group by name (case-insensitive, in
    // the user's locale); names that compare equal keep the manager's order.
    std::vector<ReferenceVoiceProfile> availableReferenceProfiles() const;

signals:
    // The engine's catalogue, install states, voice samples or Kokoro voices changed, so labels,
    // editable models and normalisation may read differently now.
    void voiceChoicesChanged();

private:
    std::optional<QString> preferredKokoroVoiceID(SpeechLanguage language,
                                                  const std::optional<QString> &current) const;
    std::vector<SpeechVoiceOption> voicesOf(const QString &modelID) const;

    SpeechEngineManager &m_speechEngineManager;
};

} // namespace quenla
