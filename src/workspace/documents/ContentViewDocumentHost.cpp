#include "workspace/documents/ContentViewDocumentHost.h"

#include "workspace/ToastManager.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/WindowNavigation.h"

namespace quenla {

ContentViewDocumentHost::ContentViewDocumentHost(ContentViewModel &model, ToastManager &toasts)
    : m_model(model)
    , m_toasts(toasts)
{
}

bool ContentViewDocumentHost::canShowOpenPanel() const
{
    return m_model.navigation().isComposerVisible() &&
           m_model.navigation().selectedNav() == NavigationItem::tts &&
           !m_model.generation().hasActiveComposerWork();
}

bool ContentViewDocumentHost::hasActiveComposerWork() const
{
    return m_model.generation().hasActiveComposerWork();
}

// Documents are read into the text-to-speech composer, whichever workspace is showing.
QString ContentViewDocumentHost::composerText() const
{
    return m_model.draft().text();
}

void ContentViewDocumentHost::setComposerText(const QString &text)
{
    m_model.draft().setText(text);
}

void ContentViewDocumentHost::setPendingImportedText(const QString &text)
{
    m_model.draft().setPendingImportedText(text);
}

std::optional<SpeechGenerationRequest>
ContentViewDocumentHost::buildRequest(const QString &text, bool applyFadeOutForSinglePass)
{
    return m_model.generation().buildRequest(text, applyFadeOutForSinglePass);
}

std::optional<QString> ContentViewDocumentHost::validationMessage(const QString &text) const
{
    return m_model.generation().validationMessage(text);
}

void ContentViewDocumentHost::finishGeneration(SpeechGenerationResult result,
                                               const SpeechGenerationRequest &request,
                                               const QString &filenameSeed, double generationTime)
{
    m_model.generation().finishGeneration(std::move(result), request, filenameSeed, generationTime);
}

void ContentViewDocumentHost::showToast(ToastType type, const QString &message, double seconds)
{
    m_toasts.show(Toast(type, message, seconds));
}

void ContentViewDocumentHost::documentImportStateChanged(bool importing, const QString &name)
{
    m_model.generation().setDocumentImportState(importing, name);
}

void ContentViewDocumentHost::documentGenerationStateChanged(bool generating, const QString &name,
                                                             qint64 currentChunk,
                                                             qint64 totalChunks)
{
    m_model.generation().setDocumentGenerationState(generating, name, currentChunk, totalChunks);
}

// The model owns its stopping flag: its Cancel raises it, and it drops it itself when the
// document generation reports its end. The controller only ever lowers it, at the start of a
// document generation (when nothing can be stopping, as no other work may run then) and at its
// end (just before it reports that end), so there is nothing left to do here.
void ContentViewDocumentHost::setCancellingGeneration(bool) {}

} // namespace quenla
