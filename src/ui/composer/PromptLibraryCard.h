#pragma once

#include "voices/prompts/VoiceDesignPrompt.h"

#include <QFrame>

class QToolButton;

namespace quenla {

class ClampedTextLabel;

// One built-in voice description in the voice-design library: its title with the featured mark
// and the favourite star, the description over at most three lines, and the category and word
// count badges. Clicking anywhere but the star uses the description. Unlike a push button, the
// card takes its height from its content, so wrapped text never spills over its neighbours.
class PromptLibraryCard : public QFrame {
    Q_OBJECT

public:
    PromptLibraryCard(const VoiceDesignPrompt &prompt, bool favorite, bool active,
                      QWidget *parent = nullptr);

    int promptId() const { return m_promptId; }
    bool isActive() const { return m_active; }
    // Marks the card as the description in use (an accent border).
    void setActive(bool active);
    QToolButton *favoriteButton() const { return m_star; }

signals:
    void clicked();
    void favoriteToggled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_promptId;
    bool m_active;
    bool m_pressed = false;
    bool m_hovered = false;
    QToolButton *m_star = nullptr;
};

} // namespace quenla
