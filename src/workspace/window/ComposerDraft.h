#pragma once

#include "workspace/window/NavigationItem.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quenla {

// The composer's texts: the Create Speech draft, the Voice Design preview line, and a text file's
// contents waiting for the replace-draft answer. A changed text is handed on (to the language
// detection) while the operation that changed it runs its handlers.
class ComposerDraft : public QObject {
    Q_OBJECT

public:
    explicit ComposerDraft(WindowContext &context, QObject *parent = nullptr);

    const QString &text() const { return m_text.get(); }
    const QString &voiceDesignPreviewText() const { return m_voiceDesignPreviewText.get(); }
    // The preview line in Voice Design, the draft everywhere else.
    const QString &composerText(NavigationItem nav) const;
    const std::optional<QString> &pendingImportedText() const { return m_pendingImportedText; }

    void setText(const QString &text);
    void setVoiceDesignPreviewText(const QString &text);
    void setComposerText(NavigationItem nav, const QString &text);

    // The replace-draft alert.
    void setPendingImportedText(std::optional<QString> text);
    void keepCurrentDraft();
    void replaceDraft();

signals:
    void textChanged();
    void voiceDesignPreviewTextChanged();
    void pendingImportedTextChanged();
    // Sent from the change handlers, before the value signals, with the text at the end of the
    // operation that changed it.
    void textWritten(const QString &text);
    void voiceDesignPreviewTextWritten(const QString &text);

private:
    WindowContext &m_context;
    Observed<QString> m_text;
    Observed<QString> m_voiceDesignPreviewText;
    Published<std::optional<QString>> m_pendingImportedText;
};

} // namespace quenla
