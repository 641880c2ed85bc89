#pragma once

#include "workspace/composer/InspirationLibrary.h"
#include "workspace/window/ComposerHost.h"

#include <QScrollArea>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace quenla {

class VoiceDesignDefaults;
class VoiceDesignInspirationPanel;

// The voice-design workspace's card: the description editor with its cycling placeholder and
// status, the prompt library and descriptor chips behind "Need inspiration?", and the optional
// preview text. Shown in Voice Design for a model that designs voices.
class VoiceDesignCard : public QScrollArea {
    Q_OBJECT

public:
    VoiceDesignCard(ComposerHost *host, std::unique_ptr<VoiceDesignDefaults> defaults,
                    QWidget *parent = nullptr);
    ~VoiceDesignCard() override;

    // A keystroke in either editor updates the labels it changes; the library's cards are remade
    // only when its order, filters or favourites change.
    void refresh(const ComposerState &state);
    // Clears the description and the preview text, and folds the preview text away.
    void startOver();

    bool isInspirationPanelShown() const { return m_showInspirationPanel; }
    bool isPreviewTextOpen() const { return m_isPreviewTextOpen; }
    const ComposerRules::InspirationFilters &inspirationFilters() const;

private:
    void build();
    void redraw();
    void onAppeared();
    void writeText(const QString &text);
    void writePrompt(const QString &prompt);

    ComposerHost *m_host;
    std::unique_ptr<VoiceDesignDefaults> m_defaults;
    ComposerState m_state;
    bool m_shown = false;
    bool m_updatingEditors = false;
    bool m_showInspirationPanel = false;
    bool m_isPreviewTextOpen = false;
    int m_placeholderCycleIndex = 0;

    QPlainTextEdit *m_promptEditor = nullptr;
    QLabel *m_promptPlaceholder = nullptr;
    QLabel *m_promptStatus = nullptr;
    QToolButton *m_inspirationToggle = nullptr;
    VoiceDesignInspirationPanel *m_inspirationPanel = nullptr;
    QToolButton *m_previewHeader = nullptr;
    QLabel *m_previewWordCount = nullptr;
    QWidget *m_previewBody = nullptr;
    QPlainTextEdit *m_previewEditor = nullptr;
    QLabel *m_previewPlaceholder = nullptr;
    QTimer *m_placeholderTimer = nullptr;
};

} // namespace quenla
