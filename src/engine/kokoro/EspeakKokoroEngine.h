#pragma once

#include "engine/kokoro/KokoroInferenceEngine.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

// How one Kokoro voice is spoken by espeak-ng: the language of the voice id's first letter, a
// variant of the voice's gender and a pitch, so that no two voices of a language sound alike.
struct EspeakVoice {
    QString name;     // the Kokoro voice id, e.g. "af_heart"
    QString language; // espeak-ng language, e.g. "en-us"
    QString variant;  // espeak-ng voice variant, e.g. "f3"
    int pitch = 50;   // espeak-ng pitch, 0..100
    int range = 50;   // espeak-ng pitch range, 0..100
    bool female = true;

    bool operator==(const EspeakVoice &) const = default;
};

// Every voice the espeak-ng layer speaks, in a fixed order.
const std::vector<EspeakVoice> &espeakVoices();
std::optional<EspeakVoice> espeakVoice(const QString &name);

// The Kokoro engine layer on libespeak-ng. espeak-ng keeps one global synthesiser per process,
// so every instance hands its work to one shared engine thread, which synthesises at the
// library's 22,050 Hz, resamples to 24,000 Hz float with libswresample, delivers the chunks from
// that thread and then signals the end.
class EspeakKokoroEngine : public KokoroInferenceEngine {
public:
    explicit EspeakKokoroEngine(QString dataFolder);

    bool signalsEnd() const override { return true; }
    void generateAudio(const QString &voice, const QString &text, float speed,
                       Handlers handlers) override;

    const QString &dataFolder() const { return m_dataFolder; }

private:
    QString m_dataFolder;
};

// Finds espeak-ng's data folder (the engine's "model") and makes engines for it.
class EspeakKokoroEngineProvider : public KokoroEngineProvider {
public:
    // `searchFolders` replaces the usual places (the application's resources, the packaged data
    // folder); tests pass their own.
    explicit EspeakKokoroEngineProvider(std::optional<QStringList> searchFolders = std::nullopt);

    std::optional<QString> locateModel() const override;
    std::unique_ptr<KokoroInferenceEngine> createEngine(const QString &location) const override;
    QStringList voiceNames() const override;
    QString missingModelMessage() const override;
    // espeak-ng spells or reads with its own rules what it cannot look up; it has no error tone.
    bool emitsErrorTone() const override { return false; }

    // A folder counts as espeak-ng data when it holds the phoneme tables and the languages.
    static bool isUsableDataFolder(const QString &folder);
    static QStringList defaultSearchFolders();

private:
    std::optional<QStringList> m_searchFolders;
};

} // namespace quenla
