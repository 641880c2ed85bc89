/*
 * Keeps the composer's texts as values tied to the window's change tracking. Each setter opens a
 * batch around its write, so writes made in one operation are announced together. The draft and
 * the preview line also hand their new text on through change handlers; the pending import has no
 * such handler.
 */
#include "workspace/window/ComposerDraft.h"

namespace quenla {

ComposerDraft::ComposerDraft(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_text(context.changes, QString(), [this] { emit textChanged(); })
    , m_voiceDesignPreviewText(context.changes, QString(),
                               [this] { emit voiceDesignPreviewTextChanged(); })
    , m_pendingImportedText(context.changes, std::nullopt,
                            [this] { emit pendingImportedTextChanged(); })
{
    m_text.onChange([this](const QString &, const QString &now) { emit textWritten(now); });
    m_voiceDesignPreviewText.onChange(
        [this](const QString &, const QString &now) { emit voiceDesignPreviewTextWritten(now); });
}

const QString &ComposerDraft::composerText(NavigationItem nav) const
{
    return nav == NavigationItem::voiceDesign ? voiceDesignPreviewText() : text();
}

void ComposerDraft::setText(const QString &value)
{
    WindowContext::Batch batch(m_context.changes);
    m_text.set(value);
}

void ComposerDraft::setVoiceDesignPreviewText(const QString &value)
{
    WindowContext::Batch batch(m_context.changes);
    m_voiceDesignPreviewText.set(value);
}

void ComposerDraft::setComposerText(NavigationItem nav, const QString &value)
{
    if (nav == NavigationItem::voiceDesign)
        setVoiceDesignPreviewText(value);
    else
        setText(value);
}

void ComposerDraft::setPendingImportedText(std::optional<QString> value)
{
    WindowContext::Batch batch(m_context.changes);
    m_pendingImportedText.set(std::move(value));
}

void ComposerDraft::keepCurrentDraft()
{
    setPendingImportedText(std::nullopt);
}

// The outer batch joins both writes into one operation, as the setter's own batch only nests
// inside it. The text is copied into the draft before the pending value is cleared, since clearing
// first would lose it. With nothing pending the draft stays as it is.
void ComposerDraft::replaceDraft()
{
    WindowContext::Batch batch(m_context.changes);
    if (m_pendingImportedText.get())
        m_text.set(*m_pendingImportedText.get());
    setPendingImportedText(std::nullopt);
}

} // namespace quenla
