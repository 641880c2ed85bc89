#pragma once

#include "workspace/composer/InspirationLibrary.h"

#include <QFrame>
#include <QPointer>

#include <optional>
#include <set>
#include <utility>
#include <vector>

class QLabel;

namespace quenla {

class PromptLibraryCard;
class VoiceDesignDefaults;

// What "Need inspiration?" opens under the description: the prompt library with its category
// and tone filters, the descriptor chips, and the descriptors by characteristic. Every choice
// is a new description, handed up as `promptChosen`.
class VoiceDesignInspirationPanel : public QFrame {
    Q_OBJECT

public:
    VoiceDesignInspirationPanel(VoiceDesignDefaults &defaults, QWidget *parent = nullptr);

    // The library's cards are remade only when its order, filters or favourites change; a new
    // description only moves the mark of the card in use.
    void refresh(const QString &currentPrompt);

    const ComposerRules::InspirationFilters &filters() const { return m_filters; }

signals:
    void promptChosen(const QString &prompt);

private:
    // What the library's rows are made from.
    struct Library {
        QList<int> order;
        ComposerRules::InspirationFilters filters;
        std::set<int> favorites;
        std::optional<QString> expandedCharacteristic;
        bool operator==(const Library &) const = default;
    };
    void refreshLibrary();
    void rebuildLibrary(const Library &library);
    void rebuildFilters();
    void rebuildGrid(const QList<VoiceDesignPrompt> &shown, const std::set<int> &favorites);
    void rebuildCharacteristics(const Library &library);

    VoiceDesignDefaults &m_defaults;
    QString m_currentPrompt;
    std::optional<QString> m_expandedCharacteristic;
    ComposerRules::InspirationFilters m_filters;
    QList<int> m_orderedIds;
    std::optional<Library> m_library;
    // The library's cards with the description each one uses.
    std::vector<std::pair<QPointer<PromptLibraryCard>, QString>> m_libraryCards;

    QLabel *m_libraryCount = nullptr;
    // What the rebuilt rows follow in the keyboard order.
    QWidget *m_shuffle = nullptr;
    QWidget *m_lastPaletteRow = nullptr;
    QWidget *m_categoryRow = nullptr;
    QWidget *m_toneRow = nullptr;
    QWidget *m_libraryGrid = nullptr;
    QWidget *m_characteristics = nullptr;
};

} // namespace quenla
