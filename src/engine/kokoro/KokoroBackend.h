#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace quenla {

// What the Kokoro speech service needs of its backend: one sentence in, mono 24,000 Hz float
// samples out.
class KokoroBackend {
public:
    virtual ~KokoroBackend() = default;

    virtual QString deviceName() const = 0;
    // Whether the engine's model is present and usable; looks again on every read.
    virtual bool isModelAvailable() const = 0;
    // Throws KokoroTTSError::modelLoadFailed when there is no usable model.
    virtual void load() = 0;
    // Throws KokoroTTSError (modelNotLoaded when the model is gone) or the engine's own error.
    virtual QCoro::Task<std::vector<float>> generate(QString text, QString voiceID,
                                                     float speed) = 0;
    // Asks the sentences being spoken now to end early, for a cancelled generation: their calls
    // return what was spoken so far. Sentences started later are spoken whole.
    virtual void stopSentencesInFlight() {}
    // Whether a sentence the engine cannot read comes back as the neural model's error tone (a
    // short steady tone of about 880 Hz) rather than as an error. Only then is a sentence's audio
    // tested for the tone: on an engine that never emits it the test can only match real speech,
    // such as a sustained vowel of a high voice.
    virtual bool canEmitErrorTone() const { return true; }
};

} // namespace quenla
