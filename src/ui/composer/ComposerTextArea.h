#pragma once

#include "workspace/composer/ComposerText.h"
#include "workspace/composer/ExpressionTagInsertion.h"
#include "workspace/window/ComposerHost.h"

#include <QWidget>

#include <optional>
#include <vector>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace quenla {

class ExpressionTagPalette;

// The text card of the composer: the empty-state row, the quick-insert strip of the model's tags,
// the editor with its placeholder, the voice-design length hint, the tag counter, and the "["
// autocomplete and the Expression Tags palette of Fish models. Hidden while the voice-design card
// takes its place.
class ComposerTextArea : public QWidget {
    Q_OBJECT

public:
    explicit ComposerTextArea(ComposerHost *host, QWidget *parent = nullptr);

    // A keystroke updates the labels it changes; rows are remade only when the model's tag strip
    // or the autocomplete's rows change.
    void refresh(const ComposerState &state);

    bool isExpressionTagPaletteShown() const { return m_showExpressionTagPicker; }
    const ComposerRules::BracketAutocomplete &bracketAutocomplete() const { return m_autocomplete; }

private:
    QWidget *strip();
    QWidget *lengthHint();
    void makeTrailing();
    QFrame *autocompleteList();
    QGridLayout *editorGrid() const;
    void restackOverlays();
    void buildStrip(ComposerRules::ExpressionTagFamily family);
    void updateAutocompleteList();
    void showExpressionTagPalette();
    void writeText(const QString &text);
    void giveTheKeyboardBack();

    ComposerHost *m_host;
    ComposerState m_state;
    bool m_hasState = false;
    bool m_updatingEditor = false;
    bool m_showExpressionTagPicker = false;
    ComposerRules::BracketAutocomplete m_autocomplete;
    // The rows the autocomplete list holds now, and whether its hint follows them.
    std::optional<std::pair<std::vector<ComposerRules::ExpressionTag>, bool>> m_autocompleteRows;
    std::optional<ComposerRules::ExpressionTagFamily> m_stripFamily;

    QFrame *m_textCard = nullptr;
    QWidget *m_emptyState = nullptr;
    QWidget *m_strip = nullptr;
    QBoxLayout *m_stripLayout = nullptr;
    QWidget *m_editorArea = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_placeholder = nullptr;
    QWidget *m_lengthHint = nullptr;
    QLabel *m_lengthHintText = nullptr;
    QWidget *m_trailing = nullptr;
    QLabel *m_tagCounter = nullptr;
    QToolButton *m_paletteButton = nullptr;
    QFrame *m_autocompleteList = nullptr;
    QWidget *m_autocompleteHolder = nullptr;
    ExpressionTagPalette *m_palettePopup = nullptr;
};

} // namespace quenla
