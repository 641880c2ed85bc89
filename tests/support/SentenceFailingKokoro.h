#pragma once

// Header-only: for the test programs that link the engine.

#include "engine/kokoro/KokoroBackend.h"
#include "engine/kokoro/KokoroTTSError.h"

#include <QStringList>

#include <cmath>

namespace quenla::test {

// The Kokoro engine replaced by one that speaks each sentence as a short tone, except the one it
// is told to fail, whose engine call breaks as a real one can. The service leaves that sentence
// out and speaks the others.
class SentenceFailingKokoro : public KokoroBackend {
public:
    static constexpr const char *kText =
        "The first sentence is spoken. The second sentence breaks. The third one is spoken too.";
    static constexpr const char *kFailing = "The second sentence breaks.";
    static constexpr const char *kReason =
        "Failed to generate speech: The speech engine failed (espeak-ng error 2).";
    // What the callers tell the user of the sentence left out.
    static QString omittedText()
    {
        return QStringLiteral("1 sentence could not be spoken: \u201C%1\u201D (%2)")
            .arg(QString::fromLatin1(kFailing), QString::fromLatin1(kReason));
    }

    QStringList spoken;

    QString deviceName() const override { return QStringLiteral("stand-in"); }
    bool isModelAvailable() const override { return true; }
    bool canEmitErrorTone() const override { return false; }
    void load() override {}
    QCoro::Task<std::vector<float>> generate(QString text, QString, float) override
    {
        if (text == QLatin1String(kFailing))
            throw KokoroTTSError::generationFailed(
                QStringLiteral("The speech engine failed (espeak-ng error 2)."));
        spoken << text;
        std::vector<float> tone(4800 + 100 * static_cast<size_t>(text.size()));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 220 * i / 24000.0));
        co_return tone;
    }
};

} // namespace quenla::test
