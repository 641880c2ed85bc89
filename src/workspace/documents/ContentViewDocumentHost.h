#pragma once

#include "workspace/documents/DocumentImportController.h"

namespace quenla {

class ContentViewModel;
class ToastManager;

// The main window's model as the document side sees it. Every call goes to the model's public
// operations; toasts go to the window's toast manager, which the model keeps to itself.
class ContentViewDocumentHost : public DocumentWindowHost {
public:
    ContentViewDocumentHost(ContentViewModel &model, ToastManager &toasts);

    bool canShowOpenPanel() const override;
    bool hasActiveComposerWork() const override;
    QString composerText() const override;
    void setComposerText(const QString &text) override;
    void setPendingImportedText(const QString &text) override;
    std::optional<SpeechGenerationRequest> buildRequest(const QString &text,
                                                        bool applyFadeOutForSinglePass) override;
    std::optional<QString> validationMessage(const QString &text) const override;
    void finishGeneration(SpeechGenerationResult result, const SpeechGenerationRequest &request,
                          const QString &filenameSeed, double generationTime) override;
    void showToast(ToastType type, const QString &message, double seconds) override;
    void documentImportStateChanged(bool importing, const QString &name) override;
    void documentGenerationStateChanged(bool generating, const QString &name, qint64 currentChunk,
                                        qint64 totalChunks) override;
    void setCancellingGeneration(bool cancelling) override;

private:
    ContentViewModel &m_model;
    ToastManager &m_toasts;
};

} // namespace quenla
