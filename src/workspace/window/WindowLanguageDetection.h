#pragma once

#include "domain/SpeechLanguage.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace quenla {

class ComposerDraft;
class ModelPickerState;
class WindowNavigation;

// The language the composer text seems to be written in, found after a pause in typing, and the
// composer's language choice: Apply of a detection and the language picker store the language in
// the current model's record (Kokoro also switches its voice to the language).
class WindowLanguageDetection : public QObject {
    Q_OBJECT

public:
    static constexpr int kLanguageDetectionDelayMs = 450;
    static constexpr int kLanguageDetectionMinimumLength = 15;
    static constexpr double kLanguageDetectionMinimumConfidence = 0.45;

    // Detects the draft's texts as they change and the composer's text when the workspace
    // changes; the selected model decides whether a language switches Kokoro's voice.
    WindowLanguageDetection(WindowContext &context, const ComposerDraft &draft,
                            const ModelPickerState &models, const WindowNavigation &navigation,
                            QObject *parent = nullptr);

    std::optional<SpeechLanguage> detectedLanguage() const { return m_detectedLanguage.get(); }
    void setDetectedLanguage(std::optional<SpeechLanguage> language);
    bool hasLanguageDetectionTask() const { return m_timer.isActive(); }

    // Waits for a pause before detecting; a short text clears the detection at once.
    void detect(const QString &text);
    // Stops a waiting detection.
    void stop() { m_timer.stop(); }

    void applyDetectedLanguage(SpeechLanguage language);
    void setPreferredLanguage(std::optional<SpeechLanguage> language);

    // For tests: the wait before a detection (450 ms in the product).
    void setDelayForTesting(int milliseconds) { m_timer.setInterval(milliseconds); }

signals:
    void detectedLanguageChanged();

private:
    void runDetection();

    WindowContext &m_context;
    const ModelPickerState &m_models;
    Published<std::optional<SpeechLanguage>> m_detectedLanguage;
    QTimer m_timer;
    QString m_pendingText;
};

} // namespace quenla
