/*
 * Turns text changes into a detected language and stores language choices in the model's
 * preferences. Text signals and workspace changes lead to detect(), which either clears the result
 * or restarts one timer; when that runs out, runDetection() asks the detection service about the
 * last text kept. Applying or picking a language takes a separate path: read the current record,
 * change it, store it whole.
 */
#include "workspace/window/WindowLanguageDetection.h"

#include "domain/LanguageDetectionService.h"
#include "foundation/Text.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/WindowNavigation.h"

namespace quenla {

WindowLanguageDetection::WindowLanguageDetection(WindowContext &context, const ComposerDraft &draft,
                                                 const ModelPickerState &models,
                                                 const WindowNavigation &navigation,
                                                 QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_models(models)
    , m_detectedLanguage(context.changes, std::nullopt, [this] { emit detectedLanguageChanged(); })
{
    // One run per pause: without single shot, the same text would be detected again at every
    // interval.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kLanguageDetectionDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowLanguageDetection::runDetection);
    connect(&draft, &ComposerDraft::textWritten, this, &WindowLanguageDetection::detect);
    connect(&draft, &ComposerDraft::voiceDesignPreviewTextWritten, this,
            [this, &navigation](const QString &text) {
                // The preview text counts only while its own workspace is selected, so writing it
                // from elsewhere does not replace the composer's detection.
                if (navigation.selectedNav() == NavigationItem::voiceDesign)
                    detect(text);
            });
    // The draft is captured by reference and must live as long as this connection.
    connect(&navigation, &WindowNavigation::navigationChanged, this,
            [this, &draft, &navigation] { detect(draft.composerText(navigation.selectedNav())); });
}

void WindowLanguageDetection::setDetectedLanguage(std::optional<SpeechLanguage> language)
{
    WindowContext::Batch batch(m_context.changes);
    m_detectedLanguage.set(language);
}

void WindowLanguageDetection::detect(const QString &value)
{
    // Stopped before the length check, so an earlier, longer text cannot bring a language back
    // after a short one cleared it.
    m_timer.stop();
    const QString trimmed = trimmedWhitespaceAndNewlines(value);
    // Counted after trimming: 14 characters between blanks clear the result, 15 start the wait.
    // The previous language stays published during that wait.
    if (graphemeCount(trimmed) < kLanguageDetectionMinimumLength) {
        m_detectedLanguage.set(std::nullopt);
        return;
    }
    m_pendingText = trimmed;
    m_timer.start();
}

void WindowLanguageDetection::runDetection()
{
    WindowContext::Batch batch(m_context.changes);
    const auto result =
        m_context.services.languageDetection->detectLanguageWithConfidence(m_pendingText);
    std::optional<SpeechLanguage> detected;
    // The bound itself is not enough: 0.45 gives no language, 0.46 does. An unsure or missing
    // answer also clears the previous language.
    if (result && result->second > kLanguageDetectionMinimumConfidence)
        detected = result->first;
    m_detectedLanguage.set(detected);
}

void WindowLanguageDetection::applyDetectedLanguage(SpeechLanguage language)
{
    WindowContext::Batch batch(m_context.changes);
    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedLanguage = language;
    // The engine switches before the record is stored, so language and voice are written together.
    // When the switch returns no voice, the record keeps the one it had.
    if (m_context.choices().currentModel().id == kokoroID()) {
        if (auto voice = m_context.switchKokoroLanguage(language))
            preferences.selectedVoiceID = voice;
    }
    m_context.storeCurrentPreferences(preferences);
    m_context.toast(ToastType::success, QStringLiteral("Set language to ") + displayName(language),
                    3);
}

void WindowLanguageDetection::setPreferredLanguage(std::optional<SpeechLanguage> language)
{
    WindowContext::Batch batch(m_context.changes);
    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedLanguage = language;
    // No language is a valid choice: it is stored as such, and Kokoro's engine and voice are left
    // alone.
    if (m_models.selectedModelID() == kokoroID() && language) {
        if (auto voice = m_context.switchKokoroLanguage(*language))
            preferences.selectedVoiceID = voice;
    }
    m_context.storeCurrentPreferences(preferences);
}

} // namespace quenla
