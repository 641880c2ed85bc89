#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// The in-process speech engine under the Kokoro backend: an instance is made for one model
// location (a weights file, or the engine's data folder) and speaks one text per call with one of
// the named Kokoro voices. Audio arrives as mono 24,000 Hz float chunks through a callback, on
// whatever thread the engine uses, during the call or after it has returned.
class KokoroInferenceEngine {
public:
    struct Handlers {
        // The next samples of the output, in order.
        std::function<void(std::vector<float>)> onChunk;
        // Called once after the last chunk by engines that know their end (signalsEnd()); a
        // non-null error means the synthesis failed after the call returned.
        std::function<void(std::exception_ptr)> onEnd;
        // Asked between chunks by engines that can end a sentence early: true once the caller
        // wants no more of it (the generation was cancelled). What was spoken until then stands.
        std::function<bool()> stopRequested;
    };

    virtual ~KokoroInferenceEngine() = default;

    // Whether onEnd is called. Engines that cannot tell leave the caller to decide by silence.
    virtual bool signalsEnd() const = 0;
    // Starts speaking `text`; throws when the call cannot start.
    virtual void generateAudio(const QString &voice, const QString &text, float speed,
                               Handlers handlers) = 0;
};

// Finds the model an engine needs and makes engine instances for it.
class KokoroEngineProvider {
public:
    virtual ~KokoroEngineProvider() = default;

    // The model location to make engines for, or none when no usable model is present. Every call
    // looks again.
    virtual std::optional<QString> locateModel() const = 0;
    virtual std::unique_ptr<KokoroInferenceEngine> createEngine(const QString &location) const = 0;
    // The voices the engine speaks; an id outside this list is spoken with the fallback voice.
    virtual QStringList voiceNames() const = 0;
    // Why load() fails when locateModel() finds nothing, in words a user can act on.
    virtual QString missingModelMessage() const = 0;
    // Whether the engines answer a text they cannot read with the neural model's error tone.
    virtual bool emitsErrorTone() const = 0;
};

} // namespace quenla
