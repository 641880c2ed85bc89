#pragma once

#include "workspace/composer/InspirationLibrary.h"
#include "workspace/window/ComposerHost.h"

#include <QPointer>
#include <QScrollArea>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace quenla {

class PromptLibraryCard;
class VoiceDesignDefaults;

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
    const ComposerRules::InspirationFilters &inspirationFilters() const { return m_filters; }

private:
    // What the library's rows are made from.
    struct Library {
        QList<int> order;
        ComposerRules::InspirationFilters filters;
        std::set<int> favorites;
        std::optional<QString> expandedCharacteristic;
        bool operator==(const Library &) const = default;
    };
    void build();
    void redraw();
    void refreshLibrary();
    void rebuildLibrary(const Library &library);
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
    std::optional<QString> m_expandedCharacteristic;
    ComposerRules::InspirationFilters m_filters;
    QList<int> m_inspirationOrderedIds;
    std::optional<Library> m_library;
    // The library's cards with the description each one uses.
    std::vector<std::pair<QPointer<PromptLibraryCard>, QString>> m_libraryCards;

    QPlainTextEdit *m_promptEditor = nullptr;
    QLabel *m_promptPlaceholder = nullptr;
    QLabel *m_promptStatus = nullptr;
    QToolButton *m_inspirationToggle = nullptr;
    QWidget *m_inspirationPanel = nullptr;
    QLabel *m_libraryCount = nullptr;
    QWidget *m_categoryRow = nullptr;
    QWidget *m_toneRow = nullptr;
    QWidget *m_libraryGrid = nullptr;
    QWidget *m_characteristics = nullptr;
    QToolButton *m_previewHeader = nullptr;
    QLabel *m_previewWordCount = nullptr;
    QWidget *m_previewBody = nullptr;
    QPlainTextEdit *m_previewEditor = nullptr;
    QLabel *m_previewPlaceholder = nullptr;
    QTimer *m_placeholderTimer = nullptr;
};

} // namespace quenla
